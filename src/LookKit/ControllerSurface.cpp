/*
 * Fills its whole rectangle with the chassis colour and takes spare layout space through an
 * expanding size policy.
 */
#include "LookKit/ControllerSurface.h"

#include "LookKit/Hardware.h"

#include <QPainter>

ControllerSurface::ControllerSurface(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ControllerSurface::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Hardware::chassis());
}
