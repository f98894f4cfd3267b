// The default list reads its folder from the stored settings at each use.
#include <filesystem>
#include <gtest/gtest.h>

#include "app/core/message_list.h"
#include "app/settings/settings.h"
#include "tests/support/temp_home.h"

namespace {

// Only the stored setting changes between the two saves; the list object stays the same.
TEST(MessageListDefault, UsesTheStoredMessageFolderAtEachSave) {
    TempHome home;
    const std::string first = (home.Root() / "first").string();
    const std::string second = (home.Root() / "second").string();
    {
        Settings s;
        s.SetFaxList(first.c_str());
        s.Save();
    }
    MessageList list;
    list.SkipPruning();
    list.Add()->SetFrom("one");
    EXPECT_EQ(list.Save(), 1);
    // One entry makes a file of 516 bytes.
    EXPECT_EQ(ReadFileBytes(first + "/MessageList.fl").size(), 516u);

    {
        Settings s;
        s.SetFaxList(second.c_str());
        s.Save();
    }
    // The same list now writes under the second folder, so no path was kept from the first save.
    EXPECT_EQ(list.Save(), 1);
    EXPECT_EQ(ReadFileBytes(second + "/MessageList.fl").size(), 516u);

    // A new list starts empty, so "one" must come from the second folder's file.
    MessageList again;
    again.SkipPruning();
    ASSERT_NE(again.Load(), nullptr);
    EXPECT_STREQ(again.Head()->GetFrom(), "one");
}

}  // namespace
