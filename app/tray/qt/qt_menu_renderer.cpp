/*
 * Turns a menu model into QMenus and reports the command chosen. Render fills the top menu
 * straight away, while each submenu waits for its aboutToShow signal before it asks its opener for
 * the model. Every action but a separator carries the address of its model item, which the style
 * reads back while measuring and drawing. The item vectors must therefore not change while the
 * menus exist.
 */
#include "app/tray/qt/qt_menu_renderer.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QVariant>

#include "app/tray/qt/menu_style.h"
#include "app/tray/qt/tray_pictures.h"

namespace {

constexpr const char* kItemProperty = "vellumoMenuItem";

}  // namespace

ModelMenu::ModelMenu(const MenuModel& model, QWidget* parent) : QMenu(parent), model_(&model) {
    setStyle(MenuStyle::Instance());
    connect(this, &QMenu::aboutToShow, this, [this] { Fill(); });
}

ModelMenu::ModelMenu(const MenuItem& opener, QWidget* parent) : QMenu(parent), opener_(&opener) {
    setStyle(MenuStyle::Instance());
    connect(this, &QMenu::aboutToShow, this, [this] { Fill(); });
}

const MenuItem* ModelMenu::ItemOf(const QAction* action) {
    if (action == nullptr)
        return nullptr;
    const QVariant v = action->property(kItemProperty);
    return v.isValid() ? reinterpret_cast<const MenuItem*>(v.value<quintptr>()) : nullptr;
}

// The base class fills the option as usual; noting the item here is what lets the style find it
// through CurrentItem. Separators have no item, so they reset the note to null.
void ModelMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    current_ = ItemOf(action);
}

// Runs each time the menu is about to show, so the flag keeps a reopened menu from getting its
// items twice. For a submenu, the call to Submenu is what makes the model's items on first
// opening.
void ModelMenu::Fill() {
    if (filled_)
        return;
    filled_ = true;
    const MenuModel& model = opener_ ? opener_->Submenu() : *model_;
    for (const MenuItem& item : model.items) {
        if (item.IsSeparator()) {
            addSeparator();
            continue;
        }
        QAction* action;
        if (item.Has(menu_flag::kPopup) && item.submenu) {
            auto* sub = new ModelMenu(item, this);
            // Names the submenu's window for screen readers and window tools.
            sub->setWindowTitle(QString::fromStdString(item.text));
            action = addMenu(sub);
        } else {
            action = addAction(QString());
        }
        // The text and the first icon also serve the desktop's screen
        // readers and the keyboard; the style draws them.
        action->setText(QString::fromStdString(item.text).replace('&', QStringLiteral("&&")));
        if (item.iconFirst && !item.icons.empty())
            action->setIcon(IconPicture(item.icons.front()));
        action->setData(QVariant::fromValue<uint>(item.command));
        action->setEnabled(!item.IsDisabled());
        action->setProperty(kItemProperty, QVariant::fromValue(reinterpret_cast<quintptr>(&item)));
    }
}

// Falls back to the primary screen when the pointer is on none, and to 600 when there is no screen
// at all.
int QtMenuRenderer::ScreenHeight() const {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 600;
}

std::unique_ptr<ModelMenu> QtMenuRenderer::Render(const MenuModel& menu) {
    auto top = std::make_unique<ModelMenu>(menu);
    top->setWindowTitle(QStringLiteral("Vellumo menu"));
    top->Fill();
    return top;
}

uint32_t QtMenuRenderer::Show(const MenuModel& menu) {
    std::unique_ptr<ModelMenu> top = Render(menu);
    QAction* chosen = top->exec(QCursor::pos());
    if (chosen == nullptr)
        return 0;
    // Read while the top menu still exists, since the menus own their actions.
    return chosen->data().toUInt();
}
