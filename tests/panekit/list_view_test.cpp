/*
 * Checks ListView, a wrapper that fills, sorts and queries a Qt item view. Each test creates the
 * view, wraps it, adds columns and rows through the wrapper, and mostly reads the result back from
 * the view's own model and header, so it sees what the user would see. Rows come first and the
 * cells of further columns after them, since AddItemToRow needs the number that CreateRow
 * returned. The sort direction belongs to the view and not to the wrapper, so the order of
 * SortListView calls matters even across several ListView objects.
 */
#include <gtest/gtest.h>

#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QListView>
#include <QPixmap>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTreeView>
#include <ostream>
#include <string>
#include <vector>

#include "libs/panekit/panekit.h"

namespace {

// A cell without data reads as an empty string here, so this cannot tell a missing text from an
// empty one.
std::vector<std::string> Column(QAbstractItemView& view, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < view.model()->rowCount(); ++row)
        texts.push_back(view.model()->index(row, column).data().toString().toStdString());
    return texts;
}

// A view with columns, filled row by row.
void Fill(ListView& list, const std::vector<std::vector<std::string>>& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Index -1 appends, and the item data records the row's place in the input. Each row needs
        // at least one text, the one for column 0.
        const int row = list.CreateRow(-1, rows[r][0].c_str(), -1, static_cast<ListView::ItemData>(r));
        for (std::size_t c = 1; c < rows[r].size(); ++c)
            list.AddItemToRow(rows[r][c].c_str(), row, static_cast<int>(c));
    }
}

struct CompareCase {
    const char* name;
    const char* first;
    const char* second;
    int ascending;  // the result; descending turns its sign
};
void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.name; }

class CompareItems : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareItems, NumbersByValueAnythingElseAsTextWithoutCase) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(ListView::CompareItems(c.first, c.second, 0), c.ascending);
    // The last argument turns the order: 0 is ascending, 1 descending. Equal items stay at 0
    // either way.
    EXPECT_EQ(ListView::CompareItems(c.first, c.second, 1), -c.ascending);
}

// The two differ only in byte 260. They live at namespace scope because the cases keep bare
// pointers to their characters, which must still be valid when the tests run.
const std::string kLongA = std::string(259, 'a') + "x";
const std::string kLongB = std::string(259, 'a') + "y";

// Several cases would come out the other way if the numbers were read more freely: 042 is more
// than 5, but as text "0" comes before "5"; 4.2 is less than 10, but as text "4" comes after "1".
// The largest number is the top of the signed 64-bit range, so a 32-bit parse would not do.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareItems,
    testing::Values(CompareCase{"NineBeforeTen", "9", "10", -1}, CompareCase{"HundredAfterTen", "100", "10", 1},
                    CompareCase{"EqualNumbers", "10", "10", 0}, CompareCase{"Zero", "0", "7", -1},
                    CompareCase{"LargeNumbers", "9223372036854775807", "10000000000", 1},
                    // One side no number: both are texts ("1" before "x").
                    CompareCase{"NumberAndWord", "10", "x", -1}, CompareCase{"WordAndNumber", "x", "10", 1},
                    // A leading zero, a sign, a fraction or a blank makes a text.
                    CompareCase{"LeadingZero", "042", "5", -1}, CompareCase{"Negative", "-5", "4", -1},
                    CompareCase{"Fraction", "4.2", "10", 1}, CompareCase{"Blank", " 5", "10", -1},
                    CompareCase{"EmptyIsNoZero", "", "0", -1},
                    CompareCase{"CaseIgnored", "b", "A", 1}, CompareCase{"SameButCase", "Abc", "aBC", 0},
                    CompareCase{"NonAscii", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", 0},
                    CompareCase{"MissingText", nullptr, "a", -1},
                    CompareCase{"OnlyThe259FirstBytesCount", kLongA.c_str(), kLongB.c_str(), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One call of SortListView and the order it must leave behind, told by the texts of column 0
// whichever column was sorted.
struct SortStep {
    int column;
    std::vector<std::string> firstColumn;  // after the sort
};

struct SortCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::vector<SortStep> steps;
};
void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }

class SortListView : public testing::TestWithParam<SortCase> {};

TEST_P(SortListView, OrdersRowsAndTogglesOnTheSameColumn) {
    QTreeView view;
    ListView list(&view);
    list.AddColumn("Name", 0, 80);
    list.AddColumn("Size", 1, 60);
    Fill(list, GetParam().rows);
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        // The steps share one list, so each starts from the order and direction that the step
        // before left.
        list.SortListView(GetParam().steps[i].column);
        EXPECT_EQ(Column(view, 0), GetParam().steps[i].firstColumn) << "after sort " << i + 1;
    }
}

// In the first case the sizes 9, 10, 100 belong to b, c, a; sorted as text they would run 10, 100,
// 9 and give c, a, b. The second sort of the column reverses the rows and the third turns them
// back. In the second case Size was last sorted descending, but after a sort by Name it starts
// ascending again.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortListView,
    testing::Values(
        SortCase{"NumbersByValueThenTurned",
                 {{"a", "100"}, {"b", "9"}, {"c", "10"}},
                 {{1, {"b", "c", "a"}}, {1, {"a", "c", "b"}}, {1, {"b", "c", "a"}}}},
        SortCase{"AnotherColumnStartsAscendingAgain",
                 {{"a", "100"}, {"c", "9"}, {"b", "10"}},
                 {{1, {"c", "b", "a"}}, {1, {"a", "b", "c"}}, {0, {"a", "b", "c"}}, {1, {"c", "b", "a"}}}},
        SortCase{"LettersWithoutCase", {{"b"}, {"A"}, {"c"}}, {{0, {"A", "b", "c"}}, {0, {"c", "b", "A"}}}},
        SortCase{"NumberAmongWords", {{"x"}, {"10"}, {"9"}}, {{0, {"9", "10", "x"}}}},
        SortCase{"RowsKeepTheirOtherColumns", {{"one", "2"}, {"two", "1"}}, {{1, {"two", "one"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SortState, IsSharedByEveryListViewOfAView) {
    QTreeView view;
    QTreeView other;
    ListView list(&view);
    Fill(list, {{"1"}, {"3"}, {"2"}});
    ListView otherList(&other);
    Fill(otherList, {{"1"}, {"3"}, {"2"}});

    list.SortListView(0);
    ListView again(&view);  // another wrapper of the same view
    // The second sort of column 0 in this view, though the first through this wrapper, so it must
    // come out descending. A direction kept in each ListView would give 1, 2, 3.
    again.SortListView(0);
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"3", "2", "1"}));
    // Sorting another view in between starts that one, and this one again,
    // ascending.
    otherList.SortListView(0);
    EXPECT_EQ(Column(other, 0), (std::vector<std::string>{"1", "2", "3"}));
    // Without the sort of the other view in between, this third sort of column 0 would also come
    // out ascending, but only by turning the descending order back.
    list.SortListView(0);
    EXPECT_EQ(Column(view, 0), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(ListView, GivesItemDataBackWholeOnA64BitMachine) {
    QListView view;
    ListView list(&view);
    std::string kept = "/tmp/a.pdf";
    // The row stores the address as a number and does not own the string, so kept has to outlive
    // its use.
    const auto address = reinterpret_cast<ListView::ItemData>(&kept);
    list.CreateRow(-1, "a.pdf", -1, address);
    list.CreateRow(-1, "b.pdf", -1, 7);
    EXPECT_EQ(list.GetItemData(0), address);
    EXPECT_EQ(reinterpret_cast<std::string*>(list.GetItemData(0)), &kept);
    EXPECT_EQ(list.GetItemData(1), 7);
    // There are only rows 0 and 1. As -1 is the answer for a missing row, a row that stores -1
    // itself cannot be told from one.
    EXPECT_EQ(list.GetItemData(2), -1);
}

TEST(ListView, ItemDataOfIndexMinusOneIsMinusOneWithoutAView) {
    // With no view to work on, each of these calls has to answer -1 and not follow the null
    // pointer.
    ListView nothing(nullptr);
    EXPECT_EQ(nothing.GetItemData(-1), -1);
    EXPECT_EQ(nothing.GetItemData(0), -1);
    EXPECT_EQ(nothing.CreateRow(-1, "x", -1, 1), -1);
    EXPECT_EQ(nothing.GetClickedOnIndex(), -1);
}

TEST(ListView, LeavesAViewOfAnotherModelAlone) {
    QListView view;
    QStringListModel model({"kept"});
    view.setModel(&model);
    ListView list(&view);
    // The view's model is not one that ListView fills, so the row must be refused and the caller's
    // model neither changed nor replaced.
    EXPECT_EQ(list.CreateRow(-1, "new", -1, 1), -1);
    EXPECT_EQ(model.rowCount(), 1);
}

// One insertion into a list that already holds "first" and "second". An image of -1 asks for none,
// and an index of -1 for the end.
struct RowCase {
    const char* name;
    int image;
    const char* text;
    int index;
    std::vector<std::string> texts;  // of the rows afterwards
    bool hasText;                    // of the new row
    bool hasIcon;
};
void PrintTo(const RowCase& c, std::ostream* out) { *out << c.name; }

class CreateRow : public testing::TestWithParam<RowCase> {};

TEST_P(CreateRow, InsertsWhereAskedWithWhatIsGiven) {
    const RowCase& c = GetParam();
    QListView view;
    ListView list(&view);
    QPixmap red(8, 8);
    red.fill(Qt::red);
    // The first image gets number 0, the one that the cases refer to.
    EXPECT_EQ(list.AddImage(QIcon(red)), 0);
    list.CreateRow(-1, "first", -1, 0);
    list.CreateRow(-1, "second", -1, 1);
    const int row = list.CreateRow(c.image, c.text, c.index, 99);
    EXPECT_EQ(Column(view, 0), c.texts);
    ASSERT_GE(row, 0);
    const QModelIndex added = view.model()->index(row, 0);
    // The rows already there carry 0 and 1, so 99 proves that the returned number is that of the
    // new row, even when it was put in before them.
    EXPECT_EQ(list.GetItemData(row), 99);
    // Tells a text that was never set from one that is there, which the comparison of the column
    // texts cannot do.
    EXPECT_EQ(added.data(Qt::DisplayRole).isValid(), c.hasText);
    EXPECT_EQ(added.data(Qt::DecorationRole).isValid(), c.hasIcon);
    EXPECT_FALSE(view.model()->flags(added) & Qt::ItemIsEditable);
}

// Index 9 lies past the two rows, so the row goes to the end and gets number 2. An empty text and
// a null one have the same result: a row with no display text but with its icon.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRow,
    testing::Values(RowCase{"AtTheEnd", 0, "new", -1, {"first", "second", "new"}, true, true},
                    RowCase{"AtTheTop", -1, "new", 0, {"new", "first", "second"}, true, false},
                    RowCase{"InBetween", 0, "new", 1, {"first", "new", "second"}, true, true},
                    RowCase{"PastTheEnd", -1, "new", 9, {"first", "second", "new"}, true, false},
                    RowCase{"EmptyText", 0, "", -1, {"first", "second", ""}, false, true},
                    RowCase{"NoText", 0, nullptr, -1, {"first", "second", ""}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListView, AnImageAddedLaterShowsOnTheRowsThatNameIt) {
    QListView view;
    ListView list(&view);
    // The row names image 0 before there is one. It shows no icon until the image is added, and
    // then does so without another call for the row.
    list.CreateRow(0, "a", -1, 0);
    EXPECT_FALSE(view.model()->index(0, 0).data(Qt::DecorationRole).isValid());
    QPixmap blue(8, 8);
    blue.fill(Qt::blue);
    list.AddImage(QIcon(blue));
    EXPECT_TRUE(view.model()->index(0, 0).data(Qt::DecorationRole).isValid());
}

TEST(ListView, ColumnsAndTheirTexts) {
    QTreeView view;
    ListView list(&view);
    list.AddColumn("Size", 0, 50);
    list.AddColumn("Name", 0, 120);   // before Size
    list.AddColumn("Type", 9, 70);    // past the end: last
    // The cast holds only because the wrapper gave the view a QStandardItemModel; the view started
    // without a model.
    auto* model = static_cast<QStandardItemModel*>(view.model());
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->horizontalHeaderItem(0)->text(), "Name");
    EXPECT_EQ(model->horizontalHeaderItem(1)->text(), "Size");
    EXPECT_EQ(model->horizontalHeaderItem(2)->text(), "Type");
    // Size was added at position 0 and then pushed to 1, and its width has to move along with it.
    // The header of a tree view stretches its last section by default, so Type need not keep the
    // 70 it asked for.
    EXPECT_EQ(view.header()->sectionSize(0), 120);
    EXPECT_EQ(view.header()->sectionSize(1), 50);

    const int row = list.CreateRow(-1, "a.pdf", -1, 0);
    list.AddItemToRow("12", row, 1);
    list.AddItemToRow("PDF", row, 2);
    // A cell for a missing row is dropped; the row count at the end shows that no row was made for
    // it.
    list.AddItemToRow("lost", 5, 1);  // no such row
    EXPECT_EQ(Column(view, 1), std::vector<std::string>{"12"});
    EXPECT_EQ(Column(view, 2), std::vector<std::string>{"PDF"});
    EXPECT_EQ(model->rowCount(), 1);
}

struct WidthCase {
    const char* name;
    const char* heading;
    const char* cell;
};
void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class EnsureVisible : public testing::TestWithParam<WidthCase> {};

TEST_P(EnsureVisible, MakesAColumnJustWideEnoughForHeadingAndContents) {
    QTreeView view;
    view.resize(800, 300);
    // A stretched section would take up the space left in the 800 pixels and hide the width that
    // was really set.
    view.header()->setStretchLastSection(false);
    ListView list(&view);
    list.AddColumn("Name", 0, 60);
    // Far wider than either text of the cases needs, so the column has to shrink as well as fit.
    list.AddColumn(GetParam().heading, 1, 700);
    list.AddColumn("Last", 2, 60);
    // The inner CreateRow runs first and supplies the row number for the cell.
    list.AddItemToRow(GetParam().cell, list.CreateRow(-1, "a", -1, 0), 1);
    list.EnsureVisible(1);
    const int width = view.header()->sectionSize(1);
    const int heading = QFontMetrics(view.header()->font()).horizontalAdvance(GetParam().heading);
    const int cell = QFontMetrics(view.font()).horizontalAdvance(GetParam().cell);
    EXPECT_GE(width, heading);
    EXPECT_GE(width, cell);
    // Allows less than 40 pixels beyond the wider text, as header and cells have margins that
    // depend on the style.
    EXPECT_LT(width, std::max(heading, cell) + 40) << "no wider than needed";
}

// One case for each source of the width, so measuring only the heading or only the cells fails one
// of them.
INSTANTIATE_TEST_SUITE_P(Cases, EnsureVisible,
                         testing::Values(WidthCase{"HeadingIsWider", "A rather long heading", "x"},
                                         WidthCase{"ContentsAreWider", "S",
                                                   "contents that are much longer than the heading"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ClickedOn : public testing::Test {
protected:
    void SetUp() override {
        view.resize(400, 300);
        list.AddColumn("Name", 0, 100);
        list.AddColumn("Size", 1, 100);
        Fill(list, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
        // Shown so that the rows are laid out and positions in the viewport can be turned into
        // screen positions.
        view.show();
    }
    // No click is ever sent: GetClickedOnIndex takes no position, and placing the cursor is all
    // that tells it where to look. The coordinates count from the viewport, which begins below the
    // heading.
    void PointAt(int x, int y) { QCursor::setPos(view.viewport()->mapToGlobal(QPoint(x, y))); }
    QRect RowRect(int row) { return view.visualRect(view.model()->index(row, 0)); }

    QTreeView view;
    // Must stay declared after view, as members are built in this order and destroyed in reverse.
    ListView list{&view};
};

TEST_F(ClickedOn, FindsTheRowWhateverColumnTheClickFellIn) {
    // The first column is 100 wide, and the second, being the last, stretches to the right edge of
    // the view, so x = 250 falls in it.
    PointAt(250, RowRect(1).center().y());  // in the second column
    EXPECT_EQ(list.GetClickedOnIndex(), 1);
    PointAt(2, RowRect(2).center().y());
    EXPECT_EQ(list.GetClickedOnIndex(), 2);
}

TEST_F(ClickedOn, GivesMinusOneBesideTheLastRow) {
    // Row 2 is the last one, so 20 pixels below its bottom is empty space inside the viewport.
    PointAt(50, RowRect(2).bottom() + 20);
    EXPECT_EQ(list.GetClickedOnIndex(), -1);
    // A negative y lies above the viewport, where a lookup that ignored the bounds might still
    // find the first row.
    PointAt(50, -10);  // over the heading
    EXPECT_EQ(list.GetClickedOnIndex(), -1);
}

}  // namespace
