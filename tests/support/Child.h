#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace qbx::test {

// The one object of type T named `name` among the children of `parent`, at any depth. Windows
// keep their controls private, so tests and drivers reach them by object name. A missing or
// doubled name stops the run, naming the object that was wanted.
template <class T> T& child(const QObject& parent, const char* name) {
    const QList<T*> found = parent.findChildren<T*>(QString::fromLatin1(name));
    if (found.size() != 1)
        qFatal("%s: %s \"%s\" under \"%s\"", found.isEmpty() ? "no" : "more than one",
               T::staticMetaObject.className(), name, qPrintable(parent.objectName()));
    return *found.front();
}

} // namespace qbx::test
