#pragma once

#include <QStringList>

// The list entries for what the add files dialog returned: one file exactly as the dialog gave
// it; several as their folder, a separator and the name, normalised, in the dialog's order.
QStringList entriesForSelection(const QStringList& chosen);

// The dialog's title and filter.
extern const QString addFilesTitle;
extern const QString addFilesFilter;
// What the user reads when the platform dialog cannot return the whole selection.
extern const QString tooManyFilesMessage;
