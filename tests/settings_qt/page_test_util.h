#pragma once
// Driving a page as a person does, and a picture of it for a person to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/settings/qt/sheet_page.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_output.h"

// One page on a context of its own over a private store, as a sheet makes
// it; the person in front of it is scripted.
class PageTest : public testing::Test {
protected:
    // Drops the page and its context; the new context reads what is stored
    // now.
    SheetContext& NewContext(SheetMode mode = SheetMode::kOptions) {
        page_.reset();
        context_ = std::make_unique<SheetContext>();
        context_->mode = mode;
        context_->prompts = &prompts_;
        return *context_;
    }
    // Makes the page on the context and enters it.
    void Enter(SheetPage* (*make)(SheetContext&)) {
        page_.reset(make(*context_));
        page_->show();
        page_->OnSetActive();
    }
    template <typename T>
    T* Find(const char* name) {
        T* widget = page_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    TempHome home_;
    ScriptedPrompts prompts_;
    std::unique_ptr<SheetContext> context_;
    std::unique_ptr<SheetPage> page_;
};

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
