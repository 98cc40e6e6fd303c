#include "settings_form.h"

#include "config.h"
#include "display_text.h"
#include "widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace tavro {

namespace {

// The rows of the form, top to bottom: the setting, its label and the input's object name.
struct Row
{
    const settings::Setting &setting;
    const char *label;
    const char *name;
};
const Row ROWS[] = {
    {settings::SERVER_URL, "Server URL", "url_var"},
    {settings::ACCOUNT_ID, "Account ID", "acc_var"},
    {settings::API_KEY, "API Key", "key_var"},
    {settings::INTERVAL_SEC, "Interval (sec)", "interval_var"},
    {settings::RISK_PRESET, "Risk preset", "risk_var"},
};
// Widths in average characters of the input's font.
const int ENTRY_WIDTH = 42;
const int LIST_WIDTH = 20;

// The form's texts reach the record with surrounding white space removed.
std::string trimmed(const QString &text)
{
    return text.trimmed().toStdString();
}

// An entry that shows `text` whole. The toolkit's default limit of 32,767 characters would
// cut a longer stored value, and the next save would store the cut one; no stored text is
// longer than the settings file itself.
QLineEdit *form_entry(const QString &text)
{
    auto *entry = new QLineEdit;
    entry->setMaxLength(static_cast<int>(config::MAX_FILE_BYTES));
    entry->setText(text);
    return entry;
}

} // namespace

SettingsForm::SettingsForm(const Value &cfg, QWidget *parent)
    : QFrame(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(2, 1);

    int r = 0;
    for (const Row &row : ROWS) {
        const QString text = qs(settings::form_text(row.setting, cfg));
        QWidget *input = nullptr;
        if (row.setting.given == settings::Given::form_choice) {
            input = choice_list(row.setting, text);
        } else {
            auto *entry = form_entry(text);
            if (row.setting.given == settings::Given::form_secret) {
                entry->setEchoMode(QLineEdit::Password);
                // Every character shows as "*", whatever the style's own mask is.
                entry->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
            }
            set_width_in_chars(entry, ENTRY_WIDTH);
            input = entry;
        }
        input->setObjectName(QString::fromLatin1(row.name));
        inputs_.push_back({&row.setting, input});

        auto *label = new QLabel(QString::fromUtf8(row.label));
        label->setBuddy(input);
        grid->addLayout(padded(label, QMargins(4, 2, 4, 2), Qt::AlignRight | Qt::AlignVCenter), r,
                        0);
        const Qt::Alignment align =
            qobject_cast<QLineEdit *>(input) ? Qt::Alignment() : Qt::AlignLeft;
        grid->addLayout(padded(input, QMargins(0, 2, 0, 2), align), r, 1);
        ++r;
    }
}

// The list shows only its choices, so a stored value outside them becomes one more item,
// shown cut to the display length and kept whole for the next save. Once the user picks
// one of the choices it is no longer offered.
QComboBox *SettingsForm::choice_list(const settings::Setting &setting, const QString &text)
{
    auto *list = new QComboBox;
    const int listed = static_cast<int>(setting.choices.size());
    for (const std::string_view choice : setting.choices) {
        list->addItem(QString::fromUtf8(choice.data(), static_cast<qsizetype>(choice.size())));
    }
    int index = list->findText(text);
    if (index < 0 || index >= listed) {
        list->addItem(qs(display_cut(text.toStdString())), text);
        index = listed;
    }
    list->setCurrentIndex(index);
    connect(list, &QComboBox::currentIndexChanged, this, [list, listed](int picked) {
        if (picked >= 0 && picked < listed) {
            while (list->count() > listed) {
                list->removeItem(listed);
            }
        }
    });
    set_width_in_chars(list, LIST_WIDTH);
    return list;
}

void SettingsForm::read_into(Value &cfg) const
{
    for (const Input &input : inputs_) {
        cfg[input.setting->key] = settings::form_value(*input.setting, text_of(input.widget));
    }
}

std::string SettingsForm::value_text(const settings::Setting &setting) const
{
    for (const Input &input : inputs_) {
        if (input.setting == &setting) {
            return tavro::render(settings::form_value(setting, text_of(input.widget)));
        }
    }
    return std::string(setting.when_blank);
}

// An entry's text, or the list's: a stored value outside the choices whole, not as the
// list shows it. Trimmed, as every form text reaches the record.
std::string SettingsForm::text_of(const QWidget *widget)
{
    if (const auto *list = qobject_cast<const QComboBox *>(widget)) {
        const QVariant whole = list->currentData();
        return trimmed(whole.isValid() ? whole.toString() : list->currentText());
    }
    return trimmed(qobject_cast<const QLineEdit *>(widget)->text());
}

} // namespace tavro
