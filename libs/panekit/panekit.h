#pragma once
// The control library: small window utilities over Qt Widgets that a
// program links by import. Only the classes below are exported; everything
// else in the library stays hidden. Every call belongs on the GUI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QAbstractItemView;
class QEvent;
class QIcon;
class QObject;
class QPainter;
class QPoint;

#define PANEKIT_API __attribute__((visibility("default")))

// One icon in the desktop's notification area for a window. The area knows
// one icon per window: the icon is found by its window alone, whatever icon
// id a call names, so copies of a Tray work on the same icon.
//
// When the user works the icon, the window gets a posted event of type
// Tray::NotificationType(); ReadNotification gives its callback message and
// which mouse action it was (a Mouse value).
class PANEKIT_API Tray {
public:
    // Requests of TrayIcon.
    enum Request : uint32_t { kAdd = 0, kModify = 1, kDelete = 2 };
    // What the user did on the icon.
    enum Mouse : uint32_t {
        kLeftClick = 1,    // the primary button clicked (the usual "activate")
        kDoubleClick = 2,
        kContextMenu = 3,  // the secondary button, or the desktop's menu request
        kMiddleClick = 4,
    };
    static constexpr std::size_t kTipBytes = 260;
    // The notification area shows at most this many bytes of a tip.
    static constexpr std::size_t kShownTipBytes = 63;

    // Stores the arguments (a missing or empty tip is no tip), then adds the
    // icon. window receives the notifications; it may be null (then nobody
    // does). spareIcon is kept and not used.
    Tray(QObject* window, uint32_t callbackMessage, uint32_t icon, uint32_t spareIcon, const char* tip);
    // Removes the window's icon, whichever picture it shows by then.
    ~Tray();
    Tray(const Tray& other);
    Tray& operator=(const Tray& other);

    void AddIcon(uint32_t icon);
    void ModifyIcon(uint32_t icon);
    void DeleteIcon(uint32_t icon);

    const char* Tip() const { return tip_; }
    uint32_t Icon() const { return icon_; }
    uint32_t SpareIcon() const { return spareIcon_; }
    QObject* Window() const { return window_; }
    uint32_t CallbackMessage() const { return callbackMessage_; }

    // The event type of the notifications (one type, registered with Qt once).
    static int NotificationType();
    // True when event is a notification; then message and mouse (either may
    // be null) receive its callback message and Mouse value.
    static bool ReadNotification(const QEvent* event, uint32_t* message, uint32_t* mouse);

private:
    // Adds, changes or removes the window's icon: the picture
    // ":/vellumo/icons/ID.svg" of the calling program and the tip cut to
    // kShownTipBytes (never inside a UTF-8 sequence). Results are not reported.
    void TrayIcon(uint32_t request, uint32_t icon);

    char tip_[kTipBytes];
    uint32_t spareIcon_;
    uint32_t icon_;
    QObject* window_;
    uint32_t callbackMessage_;
};

// Judges a server's reply.
class PANEKIT_API Status {
public:
    // Shows a message box with text and title; returns when it was closed.
    using MessageBox = std::function<void(const std::string& text, const std::string& title)>;

    Status() = default;
    ~Status() = default;
    Status(const Status&) = default;
    Status& operator=(const Status&) = default;

    // 0 when response is not empty and begins with expected (letter case
    // ignored). Otherwise shows the response in an "Online Error" box
    // (exclamation, OK) without owner and gives 1 once it is closed. kind is
    // not used.
    int32_t UpdateStatus(uint32_t kind, const char* response, const char* expected);

    // Replaces how the box is shown (tests record instead of blocking); an
    // empty one puts back the real box. Gives the one that was in place.
    static MessageBox SetMessageBox(MessageBox box);
};

// A picture painted into a window, with buttons laid over it: rectangles
// of the window that show a picture of their own while the mouse is over
// them and post a command to the window when clicked. The window forwards
// its paint, mouse-move and left-button-down events.
//
// Pictures are the calling program's, compiled into it as
// ":/vellumo/bitmaps/ID.svg" (or ".png"), and drawn at their own size.
// Mouse positions come packed: x in the low 16 bits, y in the high 16 bits,
// each read as an unsigned 16-bit number (PackPosition makes one).
//
// A click posts the window an event of type CoolButtons::CommandType();
// ReadCommand gives its command id. Copies share the pictures.
class PANEKIT_API CoolButtons {
public:
    // Stores the arguments and loads the background picture; a picture
    // that is not there leaves the background empty (nothing is drawn).
    // window receives the repaints and commands; it may be null (then
    // nothing is repainted or posted).
    CoolButtons(QWidget* window, uint32_t bitmapId, int32_t x, int32_t y);
    ~CoolButtons();
    CoolButtons(const CoolButtons& other);
    CoolButtons& operator=(const CoolButtons& other);

    // Appends a button: its picture, the command its click posts and its
    // rectangle in the window.
    void AddButton(uint32_t bitmapId, uint32_t commandId, int32_t x, int32_t y, int32_t width, int32_t height);

    // Draws the background at x, y.
    void DisplayBitmap(QPainter& dc);
    // Draws the background, then the picture of the button under the mouse.
    void OnPaint(QPainter& dc);
    // Follows the mouse: when it has gone onto another button (or off one),
    // the buttons it left and entered are repainted at once.
    void OnMouseMove(uint32_t position);
    // Posts the command of the button clicked, if any.
    void OnLButtonDown(uint32_t position);
    // The first button, in the order they were added, whose rectangle holds
    // the position, its right and bottom edges included; -1 for none.
    int32_t InsideButton(uint32_t position) const;

    QWidget* Window() const { return window_; }
    int32_t X() const { return x_; }
    int32_t Y() const { return y_; }
    int32_t Hot() const { return hot_; }
    int32_t PreviousHot() const { return previousHot_; }
    int32_t Count() const { return static_cast<int32_t>(buttons_.size()); }

    // A point of the window as a packed mouse position.
    static uint32_t PackPosition(const QPoint& point);
    // The event type of the commands (one type, registered with Qt once).
    static int CommandType();
    // True when event is a command; then command (if not null) receives its id.
    static bool ReadCommand(const QEvent* event, uint32_t* command);

private:
    struct Button {
        uint32_t bitmapId;
        uint32_t commandId;
        QPixmap bitmap;
        int32_t x;
        int32_t y;
        int32_t width;
        int32_t height;
    };

    // The calling program's picture by id at its own size; a null pixmap
    // when it has none.
    static QPixmap LoadResourceBitmap(uint32_t bitmapId);
    // Draws a button's picture at the button's place; nothing for -1.
    void DisplayButton(QPainter& dc, int index);

    QPointer<QWidget> window_;
    int32_t x_;
    int32_t y_;
    QPixmap background_;
    int32_t hot_;
    int32_t previousHot_;
    std::vector<Button> buttons_;
};

// A thin wrapper around one item view over a QStandardItemModel: a QListView
// (an icon list) or a QTreeView / QTableView when columns are shown. It owns
// nothing: destroying it leaves the view alone, and copies work on the same
// view. A view without a model is given one; a view whose model is not a
// QStandardItemModel is left alone and every call does nothing.
//
// Each row carries item data given by the caller, a pointer-sized number
// (an index or an address). Its images come from an image list kept with
// the view, filled with AddImage.
class PANEKIT_API ListView {
public:
    using ItemData = intptr_t;

    explicit ListView(QAbstractItemView* view);
    ~ListView() = default;
    ListView(const ListView&) = default;
    ListView& operator=(const ListView&) = default;

    QAbstractItemView* GethWnd() const { return view_; }

    // Inserts a column at index (at the end when past it) with a heading,
    // the given width in pixels (where the view has column widths) and its
    // text left-aligned. Add the columns before the rows.
    void AddColumn(const char* text, int index, int width);
    // Appends an icon to the view's image list; gives its image number.
    int AddImage(const QIcon& icon);
    // Inserts a row at index (at the end for -1 or past the end) carrying
    // data; its text is set only when given and not empty, its image only
    // when image is not -1. Gives the row's position, or -1.
    int CreateRow(int image, const char* text, int index, ItemData data);
    // Sets the text of a column of the row at position row (column 0 is
    // the row's own text). Nothing for a row that is not there.
    void AddItemToRow(const char* text, int row, int column);
    // Makes a column exactly wide enough for both its contents and its
    // heading.
    void EnsureVisible(int column);
    // The item data of the row at index; -1 for index -1 (the view is not
    // asked) and for a row that is not there.
    ItemData GetItemData(int index) const;
    // The row under the mouse pointer, wherever in the row it is: the
    // pointer's height over the view, hit-tested 5 pixels in from the left
    // edge. -1 when no row is there.
    int GetClickedOnIndex() const;
    // Sorts the rows by the texts of a column: ascending, or the other way
    // round when the same view was last sorted by the same column.
    void SortListView(int column);

    // The comparison of SortListView: both texts numbers (canonical
    // unsigned decimals: "42" but not "042", "-5", "4.2" or "") compare by
    // value, anything else as texts with letter case ignored; texts count
    // to their first 259 bytes. -1, 0 or 1, the signs turned round when
    // descending.
    static int CompareItems(const char* first, const char* second, int descending);

private:
    QAbstractItemView* view_;
};
