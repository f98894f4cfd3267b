#pragma once
// Driving a page as a person does, and a picture of it for a person to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <filesystem>
#include <string>

#include "tests/support/test_output.h"

// A click a little inside the button's left edge: a radio button takes
// clicks only on its circle and its text, not on the rest of its row.
inline void ClickButton(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Shows the page at its least size (or more when its contents ask for it),
// lets it lay out and paint, and saves it as NAME in the test output folder.
// The path, or an empty one when the picture could not be written.
inline std::filesystem::path SavePageShot(QWidget& page, const std::string& name) {
    page.resize(page.minimumSize().expandedTo(page.sizeHint()));
    page.show();
    QApplication::processEvents();
    const std::filesystem::path file = TestOutputFolder() / name;
    if (!page.grab().save(QString::fromStdString(file.string()), "PNG"))
        return {};
    return file;
}
