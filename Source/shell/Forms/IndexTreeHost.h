#pragma once
// What the index tree reads of the main window: the database module, the roles on the open
// database, the open database and the data window's dataset, and the status pane.

#include <QString>

#include "core/ConstantsAndTypes.h"

class TmodDb;

class TIndexTreeHost {
public:
    virtual ~TIndexTreeHost() = default;

    virtual TmodDb& Db() = 0;
    virtual TSetOfAccessRoles AccessRoles() const = 0;
    virtual void StatusMessage(const QString& _message) = 0;
    // The open database's node name (file name without ".db", upper case); empty when none.
    virtual QString CurrentDatabase() const = 0;
    // The open database carries the shared mark.
    virtual bool IsShared() const = 0;
    // The dataset of the data window (-1 none, -999 a selection view) and its name.
    virtual int CurrentDatasetID() const = 0;
    virtual QString CurrentDatasetName() const = 0;
};
