#pragma once
#include <QMenu>

#include <cstdint>
#include <memory>

#include "app/tray/menu_model.h"

// A QMenu over a menu model. Items that open a submenu get an empty one,
// filled from the model when it is about to show, so that a list of
// thousands of messages opens at once. The model must outlive the menu.
class ModelMenu : public QMenu {
public:
    explicit ModelMenu(const MenuModel& model, QWidget* parent = nullptr);
    // The submenu of an item, made from the model when it first opens.
    explicit ModelMenu(const MenuItem& opener, QWidget* parent = nullptr);

    // Adds the model's items once; later calls do nothing.
    void Fill();
    bool Filled() const { return filled_; }

    // The model item an action stands for; null for actions of other menus.
    static const MenuItem* ItemOf(const QAction* action);
    // The item whose look the style is being asked about: the menu names
    // each action to its style just before it measures or draws it.
    const MenuItem* CurrentItem() const { return current_; }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

private:
    const MenuModel* model_ = nullptr;
    const MenuItem* opener_ = nullptr;
    bool filled_ = false;
    mutable const MenuItem* current_ = nullptr;
};

// Shows the tray's menu model as a popup menu at the pointer.
class QtMenuRenderer : public MenuRenderer {
public:
    // Height of the screen under the pointer.
    int ScreenHeight() const override;
    // Until the menu closes; the chosen item's command, or 0.
    uint32_t Show(const MenuModel& menu) override;

    // The top menu, filled, not shown.
    static std::unique_ptr<ModelMenu> Render(const MenuModel& menu);
};
