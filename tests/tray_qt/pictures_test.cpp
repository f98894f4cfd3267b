#include <gtest/gtest.h>

#include "app/tray/qt/tray_pictures.h"
#include "app/tray/tray_ids.h"

TEST(Pictures, TheEmptyPlaceholderIsNeverDrawn) { EXPECT_TRUE(IconPicture(icon_id::kNone).isNull()); }
