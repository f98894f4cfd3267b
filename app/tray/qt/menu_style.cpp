/*
 * Measures and draws the tray popup's items from the menu model rather than from Qt's own option
 * data. The menu notes the model item of an action just before it asks its style about that
 * action; both overrides read the note and leave everything without one, such as separators and
 * other widgets, to the base style. The width worked out by the measuring override has to cover
 * the offsets used by the drawing one, so the two must be changed together.
 */
#include "app/tray/qt/menu_style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionMenuItem>

#include "app/tray/menu_model.h"
#include "app/tray/qt/qt_menu_renderer.h"
#include "app/tray/qt/tray_pictures.h"
#include "app/tray/tray_ids.h"

namespace {

// Red is the lowest byte: 0xFF8000 gives red 0, green 128 and blue 255. Callers sort out
// kSystemColour first, since -1 would come out here as white.
QColor FromRgb(int32_t colour) {
    const auto c = static_cast<uint32_t>(colour);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

const MenuItem* ItemBeingAsked(const QWidget* widget) {
    const auto* menu = dynamic_cast<const ModelMenu*>(widget);
    return menu ? menu->CurrentItem() : nullptr;
}

// A font 15 pixels high gives 18, the minimum; one 20 pixels high gives 22.
int ItemHeight(const QFontMetrics& metrics) { return std::max(MenuStyle::kItemHeight, metrics.height() + 2); }

// Keeps one picture, for the last ratio asked for, and makes it again when the ratio changes, as
// between screens with different scaling. The reference is to that one picture, so a later call
// with another ratio changes what an earlier caller holds.
const QPixmap& Banner(qreal ratio) {
    static QPixmap banner;
    static qreal bannerRatio = 0;
    if (banner.isNull() || bannerRatio != ratio) {
        banner = BitmapPicture(icon_id::kBannerBitmap, ratio);
        bannerRatio = ratio;
    }
    return banner;
}

QString TextOf(const MenuItem& item) { return QString::fromStdString(item.text); }

}  // namespace

MenuStyle* MenuStyle::Instance() {
    // Left to the application's end: Qt deletes no style that widgets
    // were given.
    static MenuStyle* style = new MenuStyle;
    return style;
}

QSize MenuStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                  const QWidget* widget) const {
    const MenuItem* item = type == CT_MenuItem ? ItemBeingAsked(widget) : nullptr;
    const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item == nullptr || menuOption == nullptr || menuOption->menuItemType == QStyleOptionMenuItem::Separator)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    if (item->Has(menu_flag::kBitmap)) {
        const QPixmap& banner = Banner(widget ? widget->devicePixelRatioF() : 1.0);
        // Layout counts in device-independent pixels, so the picture's ratio is divided out.
        return banner.deviceIndependentSize().toSize();
    }
    const QFontMetrics metrics(menuOption->font);
    const int textWidth = item->text.empty() ? 0 : metrics.horizontalAdvance(TextOf(*item));
    const int icons = static_cast<int>(item->icons.size());
    // Text 100 pixels wide with two icons gives 100 + 2 * 18 + 40 = 176. Drawn as a detail line,
    // the text runs from 20 to 120 and the icons start at 124 and 144, ending at 160. Entries of
    // icon_id::kNone are counted here although drawing skips them, which leaves spare room.
    return QSize(textWidth + icons * (kCheckWidth + 2) + 40, ItemHeight(metrics));
}

void MenuStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
    const MenuItem* item = element == CE_MenuItem ? ItemBeingAsked(widget) : nullptr;
    const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (item == nullptr || menuOption == nullptr || menuOption->menuItemType == QStyleOptionMenuItem::Separator) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const QRect rect = option->rect;
    const bool disabled = item->IsDisabled();
    const bool selected = (option->state & State_Selected) && !disabled;

    QColor text = item->textColour == kSystemColour ? option->palette.color(QPalette::WindowText)
                                                    : FromRgb(item->textColour);
    QColor background = item->backgroundColour == kSystemColour ? option->palette.color(QPalette::Window)
                                                                : FromRgb(item->backgroundColour);
    // Greying applies to the system colour alone: a disabled item with a colour of its own keeps
    // it.
    if (disabled && item->textColour == kSystemColour)
        text = option->palette.color(QPalette::Disabled, QPalette::WindowText);
    // Comes after the other choices, so the highlight also replaces colours set by the model.
    if (selected) {
        background = option->palette.color(QPalette::Highlight);
        text = option->palette.color(QPalette::HighlightedText);
    }

    painter->save();
    painter->fillRect(rect.adjusted(0, -1, 0, 1), background);
    if (item->Has(menu_flag::kBitmap)) {
        const QPixmap& banner = Banner(painter->device()->devicePixelRatioF());
        const QSize size = banner.deviceIndependentSize().toSize();
        painter->drawPixmap(QPoint(rect.left() + (rect.width() - size.width()) / 2,
                                   rect.top() + (rect.height() - size.height()) / 2),
                            banner);
        // Leaving early still has to undo the save above, or the next item would inherit this
        // painter state.
        painter->restore();
        return;
    }

    painter->setPen(text);
    painter->setFont(menuOption->font);
    const QFontMetrics metrics(menuOption->font);
    const int iconTop = rect.top() + (rect.height() - kIconSize) / 2;
    const QString label = TextOf(*item);
    if (item->iconFirst) {
        if (!item->icons.empty())
            IconPicture(item->icons.front()).paint(painter, rect.left() + kCheckWidth, iconTop, kIconSize, kIconSize);
        const QRect textRect = rect.adjusted(kCheckWidth + 20, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        if (menuOption->menuItemType == QStyleOptionMenuItem::SubMenu) {
            QStyleOption arrow(*option);
            const int side = rect.height() / 2;
            arrow.rect = QRect(rect.right() - side - 4, rect.top() + (rect.height() - side) / 2, side, side);
            // Both roles are set so that the arrow matches the text, highlighted or not, whichever
            // of the two the base style paints it with.
            arrow.palette.setColor(QPalette::ButtonText, text);
            arrow.palette.setColor(QPalette::WindowText, text);
            proxy()->drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
        }
    } else {
        const QRect textRect = rect.adjusted(20, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
        int x = rect.left() + 20 + metrics.horizontalAdvance(label) + 4;
        for (uint32_t icon : item->icons) {
            if (icon == icon_id::kNone)
                continue;
            IconPicture(icon).paint(painter, x, iconTop, kIconSize, kIconSize);
            x += kCheckWidth + 4;
        }
    }
    painter->restore();
}
