// How the window places and sizes its widgets: rows aligned to the left edge, cells with
// space around them, widths in average characters, the window's fonts.
#pragma once

#include <QMargins>
#include <QString>

#include <string>

class QComboBox;
class QFont;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tavro {

// Where the lines that wrap break their text.
inline constexpr int WRAP_LENGTH = 480;

inline QString qs(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

// Segoe UI where the system has it, the default sans face otherwise.
QFont ui_font(int points, bool bold);

// `widget` at the left edge of its row with `space` kept around it.
QLayout *west(QWidget *widget, QMargins space = {});
// A label that breaks its text onto further lines at the wrap length; shorter texts
// stand at the left edge.
QLayout *west_wrapped(QLabel *label, QMargins space = {});
// A line that keeps one size, `lines` lines of its font at the wrap length: a label of
// fixed size asks its layout for nothing when its text changes, so a new text repaints
// that line alone and the window is not laid out again. A longer text wraps onto the
// lines it has (when it wraps) and is cut after them.
void fix_line_size(QLabel *line, int lines);
// `widget` inside a cell with `space` kept around it.
QLayout *padded(QWidget *widget, QMargins space, Qt::Alignment align = {});
// A button added to `row` with two pixels of space on either side.
QPushButton *button_row_add(QHBoxLayout *row, const QString &text);

// An entry as wide as `chars` average characters of its font, plus its frame.
void set_width_in_chars(QLineEdit *entry, int chars);
// A drop-down list as wide as `chars` average characters of its font, plus its arrow and
// frame, whatever its items hold.
void set_width_in_chars(QComboBox *list, int chars);

} // namespace tavro
