// The translucent, always-on-top window with which the user marks the screen rectangle
// to capture, and locks it into a region record.
#pragma once

#include "value.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace tavro {

class RegionOverlay : public QWidget
{
    Q_OBJECT

public:
    // Returns true once the region is stored; false (or throwing) keeps the overlay open
    // so that LOCK REGION can be pressed again.
    using LockHandler = std::function<bool(const Value &region)>;

    // Shows itself at once, not modal; owned by `master` and destroyed with it.
    RegionOverlay(QWidget *master, LockHandler on_lock);

private:
    void _lock();

    LockHandler on_lock;
};

} // namespace tavro
