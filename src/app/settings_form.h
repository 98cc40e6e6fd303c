// The settings form: a row per setting the user edits, filled once from the settings
// record and copied back into it by a save. Nothing writes the record back into the form:
// until a save, the form is the only copy of what the user typed.
#pragma once

#include "value.h"

#include <QFrame>

#include <string>

class QComboBox;
class QLineEdit;

namespace tavro {

class SettingsForm : public QFrame
{
    Q_OBJECT

public:
    explicit SettingsForm(const Value &cfg, QWidget *parent = nullptr);

    // Copies every row into `cfg` as a save stores it; other members stay as they are.
    void read_into(Value &cfg) const;
    // The Risk preset list's text, trimmed, as a save stores it: "standard" when blank.
    std::string preset() const;

private:
    QLineEdit *url_var = nullptr;
    QLineEdit *acc_var = nullptr;
    QLineEdit *key_var = nullptr;
    QLineEdit *interval_var = nullptr;
    QComboBox *risk_var = nullptr;
};

} // namespace tavro
