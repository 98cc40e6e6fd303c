#include "widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

namespace tavro {

QFont ui_font(int points, bool bold)
{
    QFont font = QApplication::font();
    if (QFontDatabase::hasFamily(QStringLiteral("Segoe UI"))) {
        font.setFamily(QStringLiteral("Segoe UI"));
    }
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

QLayout *west(QWidget *widget, QMargins space)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(space);
    row->setSpacing(0);
    row->addWidget(widget);
    row->addStretch(1);
    return row;
}

QLayout *west_wrapped(QLabel *label, QMargins space)
{
    label->setWordWrap(true);
    label->setMaximumWidth(WRAP_LENGTH);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(space);
    row->setSpacing(0);
    row->addWidget(label, 1);
    row->addStretch(0);
    return row;
}

void fix_line_size(QLabel *line, int lines)
{
    const QFontMetrics fm(line->font());
    line->setFixedSize(WRAP_LENGTH, fm.height() + fm.lineSpacing() * (lines - 1));
}

QLayout *padded(QWidget *widget, QMargins space, Qt::Alignment align)
{
    auto *cell = new QHBoxLayout;
    cell->setContentsMargins(space);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, align);
    return cell;
}

QPushButton *button_row_add(QHBoxLayout *row, const QString &text)
{
    auto *button = new QPushButton(text);
    row->addLayout(padded(button, QMargins(2, 0, 2, 0)));
    return button;
}

void set_width_in_chars(QLineEdit *entry, int chars)
{
    const QFontMetrics fm(entry->font());
    QStyleOptionFrame opt;
    opt.initFrom(entry);
    opt.lineWidth = entry->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, entry);
    const QMargins tm = entry->textMargins();
    // 2: the line edit's own horizontal text margin on each side.
    const QSize text(fm.averageCharWidth() * chars + 2 * 2 + tm.left() + tm.right(), fm.height());
    entry->setMinimumWidth(
        entry->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, entry).width());
}

void set_width_in_chars(QComboBox *list, int chars)
{
    const QFontMetrics fm(list->font());
    QStyleOptionComboBox opt;
    opt.initFrom(list);
    opt.editable = false;
    const QSize text(fm.averageCharWidth() * chars, fm.height());
    list->setFixedWidth(
        list->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, list).width());
}

} // namespace tavro
