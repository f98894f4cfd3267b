#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Item flags, with the values of the desktop menus the program was made for.
namespace menu_flag {
inline constexpr uint32_t kNormal = 0x0000;
inline constexpr uint32_t kDisabled = 0x0002;  // shown but cannot be chosen
inline constexpr uint32_t kBitmap = 0x0004;    // the banner: a picture, not text
inline constexpr uint32_t kChecked = 0x0008;   // not used by the tray menu
inline constexpr uint32_t kPopup = 0x0010;     // opens `submenu`
inline constexpr uint32_t kBreak = 0x0040;     // not used by the tray menu
inline constexpr uint32_t kOwnerDraw = 0x0100; // drawn by the program: icons and colours
inline constexpr uint32_t kSeparator = 0x0800;
}  // namespace menu_flag

// An RGB colour 0x00BBGGRR, or kSystemColour for the desktop's menu colour.
inline constexpr int32_t kSystemColour = -1;
inline constexpr int32_t kBlack = 0x000000;
inline constexpr int32_t kWhite = 0xFFFFFF;

struct MenuModel;

// One item of the popup menu, with copies of everything it shows, so the
// model stays valid whatever happens to the message list.
struct MenuItem {
    uint32_t command = 0;  // 0 for separators and items that open a submenu
    uint32_t flags = menu_flag::kNormal;
    // Empty for the banner and separators. Its first letter is upper-cased
    // (a to z only).
    std::string text;
    // Icon ids. Icon-first items draw the first one, then the text; the
    // others (the detail lines) draw the text, then every icon but
    // icon_id::kNone.
    std::vector<uint32_t> icons;
    uint32_t bitmap = 0;  // the banner's bitmap id; 0 otherwise
    bool iconFirst = false;
    int32_t textColour = kSystemColour;
    int32_t backgroundColour = kSystemColour;
    // Menu position k of the message the item belongs to; -1 for none.
    int position = -1;
    std::unique_ptr<MenuModel> submenu;  // set exactly when flags has kPopup
    // Fills submenu the first time it is asked for: the submenus of a long
    // list are made only when they open. Empty once filled.
    mutable std::function<void(MenuModel&)> fill;

    // The submenu, filled first if it was not yet; only for kPopup items.
    const MenuModel& Submenu() const;

    bool Has(uint32_t flag) const { return (flags & flag) != 0; }
    bool IsSeparator() const { return Has(menu_flag::kSeparator); }
    bool IsDisabled() const { return Has(menu_flag::kDisabled); }
};

struct MenuModel {
    std::vector<MenuItem> items;
};

inline const MenuModel& MenuItem::Submenu() const {
    if (fill) {
        const std::function<void(MenuModel&)> filler = std::move(fill);
        fill = nullptr;
        filler(*submenu);
    }
    return *submenu;
}

// Shows a built menu on the screen. The desktop plugs its menus in here;
// tests pass a fake.
class MenuRenderer {
public:
    virtual ~MenuRenderer() = default;
    // Height of the screen in pixels; the menu's pages are sized from it.
    virtual int ScreenHeight() const = 0;
    // Shows the menu at the pointer until it closes; the chosen item's
    // command id, or 0 when nothing was chosen.
    virtual uint32_t Show(const MenuModel& menu) = 0;
};
