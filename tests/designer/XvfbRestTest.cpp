// The designer rests when nothing happens, on a real X server.
#include "IdlePaints.h"

TEST_F(MainWindowTest, TheDesignerRestsWhenIdleAndRepaintsWhenUsedUnderXvfb) {
  ExpectRestsWhenIdleAndRepaintsWhenUsed(Window(), work.path());
}
