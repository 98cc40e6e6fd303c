#include "settings_form.h"

#include "config.h"
#include "display_text.h"
#include "interval_text.h"
#include "widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include <utility>

namespace tavro {

namespace {

// The three presets the list offers; a stored one outside them follows as a fourth item.
const int LISTED_PRESETS = 3;

// The form's texts reach the record with surrounding white space removed.
std::string trimmed(const QString &text)
{
    return text.trimmed().toStdString();
}

// A form text from the record: its rendering, or `fallback` when the value is blank.
QString form_text(const Value &cfg, const char *key, const char *fallback)
{
    const Value *v = member(cfg, key);
    return is_blank(v) ? QString::fromUtf8(fallback) : qs(tavro::render(*v));
}

// An entry that shows `text` whole. The toolkit's default limit of 32,767 characters would
// cut a longer stored value, and the next save would store the cut one; no stored text is
// longer than the settings file itself.
QLineEdit *form_entry(const char *name, const QString &text)
{
    auto *entry = new QLineEdit;
    entry->setObjectName(QString::fromLatin1(name));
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

    url_var = form_entry("url_var", form_text(cfg, "server_url", ""));
    acc_var = form_entry("acc_var", form_text(cfg, "account_id", ""));
    key_var = form_entry("key_var", form_text(cfg, "api_key", ""));
    key_var->setEchoMode(QLineEdit::Password);
    // Every character of the key shows as "*", whatever the style's own mask is.
    key_var->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    interval_var = form_entry("interval_var", form_text(cfg, "interval_sec", "5"));

    risk_var = new QComboBox;
    risk_var->setObjectName(QStringLiteral("risk_var"));
    risk_var->addItems(
        {QStringLiteral("conservative"), QStringLiteral("standard"), QStringLiteral("aggressive")});
    // The list shows only its items, so a stored preset outside them becomes one, shown
    // cut to the display length and kept whole for the next save. Once the user picks one
    // of the three it is no longer offered.
    const QString preset = form_text(cfg, "risk_preset", "standard");
    int index = risk_var->findText(preset);
    if (index < 0 || index >= LISTED_PRESETS) {
        risk_var->addItem(qs(display_cut(preset.toStdString())), preset);
        index = LISTED_PRESETS;
    }
    risk_var->setCurrentIndex(index);
    connect(risk_var, &QComboBox::currentIndexChanged, this, [this](int picked) {
        if (picked >= 0 && picked < LISTED_PRESETS) {
            while (risk_var->count() > LISTED_PRESETS) {
                risk_var->removeItem(LISTED_PRESETS);
            }
        }
    });
    set_width_in_chars(risk_var, 20);

    const std::pair<const char *, QWidget *> rows[] = {
        {"Server URL", url_var},          {"Account ID", acc_var},   {"API Key", key_var},
        {"Interval (sec)", interval_var}, {"Risk preset", risk_var},
    };
    int r = 0;
    for (const auto &[text, input] : rows) {
        auto *label = new QLabel(QString::fromUtf8(text));
        label->setBuddy(input);
        grid->addLayout(padded(label, QMargins(4, 2, 4, 2), Qt::AlignRight | Qt::AlignVCenter), r,
                        0);
        if (auto *entry = qobject_cast<QLineEdit *>(input)) {
            set_width_in_chars(entry, 42);
            grid->addLayout(padded(entry, QMargins(0, 2, 0, 2)), r, 1);
        } else {
            grid->addLayout(padded(input, QMargins(0, 2, 0, 2), Qt::AlignLeft), r, 1);
        }
        ++r;
    }
}

void SettingsForm::read_into(Value &cfg) const
{
    cfg["server_url"] = trimmed(url_var->text());
    cfg["account_id"] = trimmed(acc_var->text());
    cfg["api_key"] = trimmed(key_var->text());
    cfg["interval_sec"] = interval_from_text(interval_var->text());
    cfg["risk_preset"] = preset();
}

// A stored preset outside the three is kept whole, not as the list shows it.
std::string SettingsForm::preset() const
{
    const QVariant whole = risk_var->currentData();
    const std::string picked =
        trimmed(whole.isValid() ? whole.toString() : risk_var->currentText());
    return picked.empty() ? std::string("standard") : picked;
}

} // namespace tavro
