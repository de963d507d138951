-- The library tables that shelfsync reads and writes, for SQL Server. In the field
-- they belong to the library's own software and exist before shelfsync runs; this
-- script builds a test library with the tables and columns shelfsync relies on.
-- Same tables, columns and order, and the same indexes, as library.sqlite.sql.
create table SystemRul (
  SystemCode int primary key,
  SystemName varchar(50),
  Content varchar(255) null
);
create table Inf_Book (
  SortId int primary key,
  书名 nvarchar(200),
  作者 nvarchar(100),
  出版社 nvarchar(100),
  ISBN varchar(20),
  价格 numeric(10,2),
  入库日期 datetime
);
create table Inf_Periodical (
  SortId int primary key,
  刊名 nvarchar(200),
  期号 varchar(20),
  价格 numeric(10,2),
  入库日期 datetime
);
create table inf_Borrow (
  Id int identity(1,1) primary key,
  读者编号 varchar(20),
  图书编号 varchar(20),
  BarCode varchar(30),
  书刊号 varchar(30),
  图书名称 nvarchar(200),
  类别 nvarchar(20),
  价格 numeric(10,2),
  借出时间 datetime,
  应还日期 datetime,
  归还时间 datetime null,
  押金 numeric(10,2),
  租金 numeric(10,2),
  实际租金 numeric(10,2),
  赔偿金 numeric(10,2),
  罚金 numeric(10,2),
  归还状态 nvarchar(10),
  借阅经手 nvarchar(20),
  归还经手 nvarchar(20),
  归还备注 nvarchar(200),
  续借次数 int
);
create table inf_Class (
  班级编号 varchar(20) primary key,
  班级名称 nvarchar(50),
  年级 nvarchar(20)
);
create table Inf_Reader (
  读者编号 varchar(20) primary key,
  姓名 nvarchar(50),
  性别 nvarchar(4),
  班级编号 varchar(20),
  办证日期 datetime
);
create table B_Destory (
  BillId int primary key,
  WorkTime datetime,
  经手人 nvarchar(20),
  checkOut bit
);
create table s_Destory (
  Id int identity(1,1) primary key,
  BillId int,
  SortId int,
  BarCode varchar(30),
  注销原因 nvarchar(100)
);
create table DataChange (
  ChangeId int identity(1,1) primary key,
  ContSouType varchar(10),
  SouId varchar(50),
  CmdType varchar(10),
  OldId varchar(50) null
);
-- The withdrawn copies of a bill are found by its BillId (the upload's selection of
-- withdrawal bills joins on it), as in a library's own database.
create index IX_s_Destory_BillId on s_Destory (BillId);
