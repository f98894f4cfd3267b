#pragma once
#include <cstdint>

// Icon resources of the program, by id (drawn 16 by 16).
namespace icon_id {
inline constexpr uint32_t kIdle = 175;          // fax machine
inline constexpr uint32_t kPage = 176;          // stack of letters: page entries
inline constexpr uint32_t kArchive = 181;       // filing cabinet
inline constexpr uint32_t kPrint = 182;         // printer
inline constexpr uint32_t kReply = 183;         // also "Replying..."
inline constexpr uint32_t kAttachment = 184;    // paper clip
inline constexpr uint32_t kView = 185;          // magnifier
inline constexpr uint32_t kDelete = 186;        // red cross
inline constexpr uint32_t kForward = 187;       // also "Responding..."
inline constexpr uint32_t kCheck = 188;         // also "Retrieving..."
inline constexpr uint32_t kSend = 189;          // also "Sending..."
inline constexpr uint32_t kOptions = 190;       // settings panel
inline constexpr uint32_t kExit = 191;          // open door
inline constexpr uint32_t kMenuOpen = 192;      // highlighted fax machine
inline constexpr uint32_t kConnecting = 198;    // radio mast
inline constexpr uint32_t kNone = 199;          // empty placeholder, never drawn
inline constexpr uint32_t kError = 200;         // fax machine with a red mark
inline constexpr uint32_t kBannerBitmap = 143;  // bitmap, 221 x 18: the product name
inline constexpr uint32_t kAboutBitmap = 121;   // bitmap, 430 x 258: the options sheet's About page
// The printer list of the setup sheets (drawn 32 by 32).
inline constexpr uint32_t kLocalPrinter = 193;
inline constexpr uint32_t kLocalDefaultPrinter = 195;
inline constexpr uint32_t kNetworkPrinter = 196;
inline constexpr uint32_t kNetworkDefaultPrinter = 197;
}  // namespace icon_id

// Command ids the popup menu sends to the main window.
namespace menu_id {
inline constexpr uint32_t kCheck = 1025;    // "Check for new messages"
inline constexpr uint32_t kSend = 1026;     // "Send message..."
inline constexpr uint32_t kOptions = 1027;  // "Options..."
inline constexpr uint32_t kBanner = 1028;   // the banner: same as options
inline constexpr uint32_t kExit = 1055;     // "Exit"
// Message k (0 = newest, counted across pages) uses kMessageBase + 10k + a.
inline constexpr uint32_t kMessageBase = 1124;

// Actions a of a message command.
inline constexpr uint32_t kDetail = 0;  // the Subj/From/Sent lines; disabled
inline constexpr uint32_t kView = 1;
inline constexpr uint32_t kPrint = 2;
inline constexpr uint32_t kArchive = 3;  // Archive or Unarchive
inline constexpr uint32_t kDelete = 4;
inline constexpr uint32_t kReply = 5;
inline constexpr uint32_t kForward = 6;
inline constexpr uint32_t kStatus = 7;  // the "Stat:" line; disabled

constexpr uint32_t MessageCommand(uint32_t k, uint32_t action) { return kMessageBase + 10 * k + action; }
}  // namespace menu_id

// Mouse events of the tray icon's notification, as the main window gets them.
namespace tray_event {
inline constexpr uint32_t kMouseMove = 0x0200;
inline constexpr uint32_t kLeftButtonDown = 0x0201;
inline constexpr uint32_t kLeftButtonDoubleClick = 0x0203;
inline constexpr uint32_t kRightButtonDown = 0x0204;
inline constexpr uint32_t kMiddleButtonDown = 0x0207;
}  // namespace tray_event
