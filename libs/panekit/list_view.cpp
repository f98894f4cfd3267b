/*
 * Fills, reads and sorts an item view through its QStandardItemModel, for a wrapper that holds
 * nothing but the view pointer. What must outlast a ListView is kept elsewhere: item data and
 * image number in roles of each row's first item, the icons in an ImageList that is a child of the
 * view, and the last sort in one process-wide SortState. The calls that add, read or sort rows get
 * the model from ModelOf and do nothing when it gives null. Rows and images may come in either
 * order, because CreateRow and AddImage each look for what the other has stored.
 */
#include "libs/panekit/panekit.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QHeaderView>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/text/text.h"

namespace {

constexpr int kItemDataRole = Qt::UserRole + 1;
// Holds the image number even while no icon has that number yet, so that AddImage can find the row
// later.
constexpr int kImageRole = Qt::UserRole + 2;
constexpr std::size_t kMaxComparedText = 259;

// The image list of a view: it lives with the view, so every ListView on
// that view sees the same pictures.
class ImageList : public QObject {
public:
    // The name is what ImagesOf searches for among the view's children, so the two strings must
    // stay the same.
    explicit ImageList(QObject* view) : QObject(view) { setObjectName(QStringLiteral("panekit-image-list")); }
    QList<QIcon> icons;
};

// With make false a view without images gives nullptr and nothing is created.
ImageList* ImagesOf(QAbstractItemView* view, bool make) {
    if (!view)
        return nullptr;
    auto* images = view->findChild<ImageList*>(QStringLiteral("panekit-image-list"), Qt::FindDirectChildrenOnly);
    if (!images && make)
        images = new ImageList(view);
    return images;
}

// Null for a null view, a view without a model, and a model of another class, such as a proxy.
QStandardItemModel* ModelOf(QAbstractItemView* view) {
    return view ? qobject_cast<QStandardItemModel*>(view->model()) : nullptr;
}

QHeaderView* ColumnHeaderOf(QAbstractItemView* view) {
    if (auto* tree = qobject_cast<QTreeView*>(view))
        return tree->header();
    if (auto* table = qobject_cast<QTableView*>(view))
        return table->horizontalHeader();
    return nullptr;
}

// The view and column sorted last, and which way; one for the whole process.
struct SortState {
    // Becomes null when the view is destroyed, so a new view at the same address is not mistaken
    // for the one sorted last.
    QPointer<QAbstractItemView> list;
    int column = -1;
    int descending = 0;
};

SortState& TheSortState() {
    static SortState state;
    return state;
}

// A number is a text that reads as a decimal number and writes back the same
// as an unsigned one: "42", but not "042", "-5", "4.2", " 42" or "".
bool IsNumber(const std::string& text, long long& value) {
    // The way back to text does the checking: "042" returns as "42", "" as "0", and "-5" as a huge
    // unsigned number, so none of them match. A number too large for long long is clamped by
    // strtoll and fails in the same way. value is written even when the answer is false.
    value = std::strtoll(text.c_str(), nullptr, 10);
    return EqualsNoCase(std::to_string(static_cast<unsigned long long>(value)), text);
}

std::string TextAt(QStandardItemModel* model, int row, int column) {
    const QStandardItem* item = model->item(row, column);
    return item ? item->text().toStdString() : std::string();
}

}  // namespace

ListView::ListView(QAbstractItemView* view) : view_(view) {
    // setModel does not take ownership, so the model is made a child of the view and is destroyed
    // with it.
    if (view_ && !view_->model())
        view_->setModel(new QStandardItemModel(view_));
}

void ListView::AddColumn(const char* text, int index, int width) {
    QStandardItemModel* model = ModelOf(view_);
    if (!model)
        return;
    // With two columns, index 9 becomes 2 and index -3 becomes 0. Inserting before existing
    // columns moves their cells to the right, and with them the first items that carry the row's
    // data.
    const int position = std::clamp(index, 0, model->columnCount());
    model->insertColumn(position);
    auto* heading = new QStandardItem(QString::fromUtf8(text ? text : ""));
    heading->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    model->setHorizontalHeaderItem(position, heading);
    if (QHeaderView* header = ColumnHeaderOf(view_))
        header->resizeSection(position, width);
}

int ListView::AddImage(const QIcon& icon) {
    ImageList* images = ImagesOf(view_, true);
    if (!images)
        return -1;
    // Taken before the append, so the first icon is number 0.
    const int number = static_cast<int>(images->icons.size());
    images->icons.append(icon);
    // Rows may name an image before it is in the list.
    if (QStandardItemModel* model = ModelOf(view_))
        for (int row = 0; row < model->rowCount(); ++row)
            if (QStandardItem* item = model->item(row); item && item->data(kImageRole) == number)
                item->setIcon(icon);
    return number;
}

int ListView::CreateRow(int image, const char* text, int index, ItemData data) {
    QStandardItemModel* model = ModelOf(view_);
    if (!model)
        return -1;
    // With three rows, both -1 and 7 give position 3, the end.
    const int position = index < 0 || index > model->rowCount() ? model->rowCount() : index;
    auto* item = new QStandardItem();
    item->setEditable(false);
    item->setData(QVariant::fromValue<qlonglong>(data), kItemDataRole);
    if (text && *text)
        item->setText(QString::fromUtf8(text));
    if (image != -1) {
        // Stored whether or not the icon exists. With two icons in the list, a row made with image
        // 2 stays bare until the third is added.
        item->setData(image, kImageRole);
        const ImageList* images = ImagesOf(view_, false);
        if (images && image >= 0 && image < images->icons.size())
            item->setIcon(images->icons.at(image));
    }
    model->insertRow(position, QList<QStandardItem*>{item});
    return position;
}

void ListView::AddItemToRow(const char* text, int row, int column) {
    QStandardItemModel* model = ModelOf(view_);
    if (!model || row < 0 || row >= model->rowCount() || column < 0)
        return;
    QStandardItem* item = model->item(row, column);
    // CreateRow makes just the first cell, so the other columns have no item until their text is
    // first set. The model owns the item after setItem.
    if (!item) {
        item = new QStandardItem();
        item->setEditable(false);
        model->setItem(row, column, item);
    }
    item->setText(QString::fromUtf8(text ? text : ""));
}

void ListView::EnsureVisible(int column) {
    QHeaderView* header = ColumnHeaderOf(view_);
    if (!header || column < 0 || column >= header->count())
        return;
    // view_ needs no check of its own: a null view has no header and has already returned.
    const int contents = view_->sizeHintForColumn(column);
    const int heading = header->sectionSizeHint(column);
    header->resizeSection(column, std::max(contents, heading));
}

ListView::ItemData ListView::GetItemData(int index) const {
    if (index == -1)
        return -1;
    QStandardItemModel* model = ModelOf(view_);
    const QStandardItem* item = model && index >= 0 && index < model->rowCount() ? model->item(index) : nullptr;
    // The same -1 comes back for a row whose data is -1, so callers cannot tell the two apart.
    if (!item)
        return -1;
    return static_cast<ItemData>(item->data(kItemDataRole).toLongLong());
}

int ListView::GetClickedOnIndex() const {
    if (!view_)
        return -1;
    // Uses where the pointer is now, not where a click happened, so call it while handling the
    // click. indexAt expects viewport coordinates.
    QPoint at = view_->viewport()->mapFromGlobal(QCursor::pos());
    // Whatever column the click fell in, the row's first column is 5 px in.
    at.setX(5);
    const QModelIndex hit = view_->indexAt(at);
    return hit.isValid() ? hit.row() : -1;
}

void ListView::SortListView(int column) {
    QStandardItemModel* model = ModelOf(view_);
    if (!model)
        return;
    SortState& state = TheSortState();
    // Repeated sorts of one column go ascending, descending, ascending. Sorting another column or
    // another view in between starts again at ascending.
    if (state.list == view_ && state.column == column)
        state.descending = !state.descending;
    else
        state.descending = 0;

    QList<QList<QStandardItem*>> rows;
    QList<std::string> keys;
    for (int row = 0; row < model->rowCount(); ++row)
        keys.append(TextAt(model, row, column));
    // Sorts row numbers, not rows: the keys "b", "a", "c" give the order 1, 0, 2. Rows with equal
    // keys keep their present order in both directions, since CompareItems gives 0 for them either
    // way.
    std::vector<int> order(static_cast<std::size_t>(model->rowCount()));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int>(i);
    const int descending = state.descending;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareItems(keys.at(a).c_str(), keys.at(b).c_str(), descending) < 0;
    });
    // takeRow hands the items over to rows, so nothing is copied and their data and icons go
    // along. Taking from the end keeps the remaining row numbers valid, and prepending restores
    // the old order, so that rows and keys share their indexes. The keys must be read before this,
    // while the model still has its rows.
    for (int row = model->rowCount() - 1; row >= 0; --row)
        rows.prepend(model->takeRow(row));
    for (int from : order)
        model->appendRow(rows.at(from));

    state.list = view_;
    state.column = column;
}

int ListView::CompareItems(const char* first, const char* second, int descending) {
    const std::string a = CutText(first ? first : "", kMaxComparedText);
    const std::string b = CutText(second ? second : "", kMaxComparedText);
    int result = 0;
    long long left = 0;
    long long right = 0;
    // "9" and "10" compare as numbers and give -1, though as texts "9" would come later. "9" and
    // "10a" compare as texts and give 1, because both sides must be numbers.
    const bool leftIsNumber = IsNumber(a, left);
    if (leftIsNumber && IsNumber(b, right)) {
        result = left < right ? -1 : left > right ? 1 : 0;
    } else {
        const int compared =
            QString::compare(QString::fromStdString(a), QString::fromStdString(b), Qt::CaseInsensitive);
        result = compared < 0 ? -1 : compared > 0 ? 1 : 0;
    }
    return descending ? -result : result;
}
