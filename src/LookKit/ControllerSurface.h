#pragma once

#include <QWidget>

// A plain backdrop in the case colour (Hardware::chassis()) that fills all
// the space it is given. Put it behind a view or use it as a page's base.
class ControllerSurface : public QWidget {
    Q_OBJECT
public:
    explicit ControllerSurface(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
