// The main window's widgets, found by the object names the window gives them.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace test_support {

// `window` is anything that points to the window: a pointer or a smart pointer.
template<typename Widget> Widget *named(const auto &window, const char *name)
{
    const QWidget *w = &*window;
    return w->findChild<Widget *>(QString::fromLatin1(name));
}

} // namespace test_support
