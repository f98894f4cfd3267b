#pragma once
#include <QProxyStyle>

// The tray menu's own look: each command with its icon first, the detail
// lines of a message as text followed by their icons, in the colours of the
// menu model, and the banner picture across the top.
class MenuStyle : public QProxyStyle {
public:
    // One for the program; menus never own it.
    static MenuStyle* Instance();

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // The room left of an icon: the width of a menu check mark.
    static constexpr int kCheckWidth = 16;
    static constexpr int kIconSize = 16;
    static constexpr int kItemHeight = 18;
};
