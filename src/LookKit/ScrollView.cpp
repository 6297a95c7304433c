#include "LookKit/ScrollView.h"

bool ScrollView::focusNextPrevChild(bool next)
{
    // QWidget's: past QScrollArea's scroll to the focus widget.
    return QWidget::focusNextPrevChild(next); // NOLINT(bugprone-parent-virtual-call)
}
