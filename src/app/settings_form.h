// The settings form: a row per setting the user edits, filled once from the settings
// record and copied back into it by a save, each as the settings table says. Nothing
// writes the record back into the form: until a save, the form is the only copy of what
// the user typed.
#pragma once

#include "settings_table.h"
#include "value.h"

#include <QFrame>

#include <string>
#include <vector>

class QComboBox;

namespace tavro {

class SettingsForm : public QFrame
{
    Q_OBJECT

public:
    explicit SettingsForm(const Value &cfg, QWidget *parent = nullptr);

    // Copies every row into `cfg` as a save stores it; other members stay as they are.
    void read_into(Value &cfg) const;
    // What a save would store for `setting`'s row, as text (the risk preset to apply).
    std::string value_text(const settings::Setting &setting) const;

private:
    struct Input
    {
        const settings::Setting *setting;
        QWidget *widget;
    };

    QComboBox *choice_list(const settings::Setting &setting, const QString &text);
    static std::string text_of(const QWidget *widget);

    std::vector<Input> inputs_;
};

} // namespace tavro
