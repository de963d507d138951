-- The library tables that shelfsync reads and writes, for SQLite: the database of
-- the tests and of trying shelfsync out without SQL Server. Same tables, columns and
-- order, and the same indexes, as library.tsql.sql. Statements end with ";" at the
-- end of a line.
create table SystemRul (
  SystemCode integer primary key,
  SystemName varchar(50),
  Content varchar(255)
);
create table Inf_Book (
  SortId integer primary key,
  书名 varchar(200),
  作者 varchar(100),
  出版社 varchar(100),
  ISBN varchar(20),
  价格 numeric(10,2),
  入库日期 datetime
);
create table Inf_Periodical (
  SortId integer primary key,
  刊名 varchar(200),
  期号 varchar(20),
  价格 numeric(10,2),
  入库日期 datetime
);
create table inf_Borrow (
  Id integer primary key autoincrement,
  读者编号 varchar(20),
  图书编号 varchar(20),
  BarCode varchar(30),
  书刊号 varchar(30),
  图书名称 varchar(200),
  类别 varchar(20),
  价格 numeric(10,2),
  借出时间 datetime,
  应还日期 datetime,
  归还时间 datetime,
  押金 numeric(10,2),
  租金 numeric(10,2),
  实际租金 numeric(10,2),
  赔偿金 numeric(10,2),
  罚金 numeric(10,2),
  归还状态 varchar(10),
  借阅经手 varchar(20),
  归还经手 varchar(20),
  归还备注 varchar(200),
  续借次数 integer
);
create table inf_Class (
  班级编号 varchar(20) primary key,
  班级名称 varchar(50),
  年级 varchar(20)
);
create table Inf_Reader (
  读者编号 varchar(20) primary key,
  姓名 varchar(50),
  性别 varchar(4),
  班级编号 varchar(20),
  办证日期 datetime
);
create table B_Destory (
  BillId integer primary key,
  WorkTime datetime,
  经手人 varchar(20),
  checkOut bit
);
create table s_Destory (
  Id integer primary key autoincrement,
  BillId integer,
  SortId integer,
  BarCode varchar(30),
  注销原因 varchar(100)
);
create table DataChange (
  ChangeId integer primary key autoincrement,
  ContSouType varchar(10),
  SouId varchar(50),
  CmdType varchar(10),
  OldId varchar(50)
);
-- The withdrawn copies of a bill are found by its BillId (the upload's selection of
-- withdrawal bills joins on it), as in a library's own database.
create index IX_s_Destory_BillId on s_Destory (BillId);
