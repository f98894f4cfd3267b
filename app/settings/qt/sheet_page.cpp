/*
 * Gives pages their name and minimum size, and bounds typed text before it is stored.
 */
#include "app/settings/qt/sheet_page.h"

#include <QFontMetrics>

#include "platform/text/text.h"

SheetPage::SheetPage(SheetContext& context, const QString& title) : context_(context), title_(title) {
    setObjectName(title);
}

void SheetPage::SetDialogUnits(int width, int height) {
    const QFontMetrics metrics(font());
    // Multiplying first keeps the fraction: 235 units at 7 pixels give 1645 / 4 = 411, whereas 7 /
    // 4 first would give 235.
    setMinimumSize(width * metrics.averageCharWidth() / 4, height * metrics.height() / 8);
}

std::string FieldText(const QString& text) {
    return CutText(text.toStdString(), 259);
}
