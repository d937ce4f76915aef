// The library's own state beside the core: settings the core has no message
// for (their getters answer what the setters set) and what the library keeps
// to answer queries the core cannot (marker handles, edge lines, images).
#pragma once

#include "ScintillaEdit.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QVector>

struct ScintillaEdit::Own {
    QHash<QByteArray, sptr_t> ints;
    QHash<QByteArray, QByteArray> texts;
    QSet<QByteArray> representations;
    QVector<sptr_t> markerHandles;
    QVector<std::pair<sptr_t, sptr_t>> edges;
    sptr_t rgbaWidth = 0, rgbaHeight = 0;
    sptr_t lengthForEncode = -1;
    bool selectionHidden = false;

    sptr_t get(const char *name, sptr_t fallback = 0) const { return ints.value(name, fallback); }
    void set(const char *name, sptr_t value) { ints.insert(name, value); }
    static QByteArray key(const char *name, sptr_t index) { return QByteArray(name) + ':' + QByteArray::number(index); }
    static QByteArray key(const char *name, const char *text) { return QByteArray(name) + ':' + QByteArray(text ? text : ""); }
    sptr_t get(const QByteArray &k, sptr_t fallback = 0) const { return ints.value(k, fallback); }
    void set(const QByteArray &k, sptr_t value) { ints.insert(k, value); }
};
