#pragma once

#include "files/filedescriptor.h"

#include <QByteArray>
#include <QString>

// Opens folder, a path at or below base, one step at a time: base as it is named (its links
// followed: the user chose it), every folder below it without following a link, so that a link
// someone planted in a shared output folder leads nowhere. With make, a missing step is made
// (mkdirat). Not open when a step is missing (without make), is a link (errno ELOOP) or not a
// folder, or when folder does not lie below base; errno then says why. absolutePath, when given,
// gets the folder's absolute path, free of links.
FileDescriptor openFolderBelow(
    const QString& base, const QString& folder, bool make, QByteArray* absolutePath = nullptr);
