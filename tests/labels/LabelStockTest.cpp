/*
 * These tests cover the user's own label stocks. They are kept in a JSON file under
 * XDG_CONFIG_HOME, beside a fixed list of built-ins. All returns the built-ins followed by the
 * user's stocks. Saving under an existing name replaces that entry in place, and Remove affects
 * only the user's stocks. Save refuses invalid stocks before anything is stored. Reading drops
 * entries out of range but throws on a file that is not valid JSON.
 */
#include "TLabelStock.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// This makes a stock on 104 mm paper with two labels per row, each 30 mm high, with a gap of 3 and
// a spacing of 2. Only the name and label width vary.
TLabelStock Stock(const std::string& name, int32_t width) {
  TLabelStock s;
  s.Name = name;
  s.PageWidth = 104, s.LCount = 2, s.LWidthmm = width, s.LHeightmm = 30, s.PageGap = 3, s.LRSpace = 2;
  return s;
}

}  // namespace

TEST(LabelStockTest, TheUsersStocksAreKeptReplacedAndRemovedBesideTheBuiltIns) {
  TempDir config;
  // Pointing XDG_CONFIG_HOME at an empty temporary folder means the test starts with no user file.
  ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
  const std::vector<TLabelStock> builtIns = TLabelStock::BuiltIns();
  ASSERT_FALSE(builtIns.empty());
  EXPECT_EQ(TLabelStock::All(), builtIns);
  EXPECT_FALSE(fs::exists(TLabelStock::File()));

  TLabelStock::Save(Stock("分馆 48×30", 48));
  TLabelStock::Save(Stock("期刊", 40));
  // The replacement keeps the first entry's place, so it still comes before the second name, with
  // its width now 45.
  TLabelStock::Save(Stock("分馆 48×30", 45));  // the same name again replaces it
  std::vector<TLabelStock> all = TLabelStock::All();
  ASSERT_EQ(all.size(), builtIns.size() + 2);
  EXPECT_EQ(all[builtIns.size()], Stock("分馆 48×30", 45));
  EXPECT_EQ(all[builtIns.size() + 1], Stock("期刊", 40));
  // The list file may be read and written only by its owner.
  EXPECT_EQ(fs::status(TLabelStock::File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  TLabelStock::Remove("分馆 48×30");
  TLabelStock::Remove(builtIns[0].Name);  // not the user's: nothing happens
  all = TLabelStock::All();
  ASSERT_EQ(all.size(), builtIns.size() + 1);
  EXPECT_EQ(all.back().Name, "期刊");
}

TEST(LabelStockTest, WhatIsNoStockIsRefusedAndNothingStored) {
  TempDir config;
  ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
  // Two labels of 60 mm need 120 mm, which is more than the 104 mm paper.
  TLabelStock tooWide = Stock("宽", 60);  // two of 60 mm on paper of 104
  TLabelStock control = Stock("a\nb", 40);
  struct Case {
    TLabelStock stock;
    const char* says;
  } cases[] = {
      {Stock("", 40), "请输入标签纸的名称"},
      {Stock(TLabelStock::BuiltIns()[0].Name, 40), "是内置的标签纸"},
      {control, "不能含控制字符"},
      {tooWide, "超出纸张设置的范围"},
  };
  for (const Case& c : cases) {
    try {
      TLabelStock::Save(c.stock);
      ADD_FAILURE() << c.says;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // No refused stock may create the file.
  EXPECT_FALSE(fs::exists(TLabelStock::File()));

  // A list damaged by hand is said, naming the file; an entry out of range is left out.
  fs::create_directories(TLabelStock::File().parent_path());
  // The second entry puts nine labels of 50 mm on 104 mm paper. It is dropped, and the first entry
  // is kept.
  WriteBytes(TLabelStock::File(), R"([{"name":"好","paper-width":104,"per-row":2,"width":50,"height":30,"gap":3,"space":2},
                                     {"name":"坏","paper-width":104,"per-row":9,"width":50,"height":30,"gap":3,"space":2}])");
  EXPECT_EQ(TLabelStock::All().back().Name, "好");
  EXPECT_EQ(TLabelStock::All().size(), TLabelStock::BuiltIns().size() + 1);
  WriteBytes(TLabelStock::File(), "{");
  // Text that is not valid JSON throws rather than being read as an empty list.
  EXPECT_THROW(TLabelStock::All(), std::runtime_error);
}
