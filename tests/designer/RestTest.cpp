// The designer rests when nothing happens, on the offscreen platform.
#include "IdlePaints.h"

TEST_F(MainWindowTest, TheDesignerRestsWhenIdleAndRepaintsWhenUsed) {
  ExpectRestsWhenIdleAndRepaintsWhenUsed(Window(), work.path());
}
