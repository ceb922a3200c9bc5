#pragma once
// Occurrence validation of rare species: for every rare taxon (of the distribution atlas)
// recorded in a plot observation with a location and a date, the validation service is asked
// whether the occurrence is plausible at that place (national grid kilometres) and in that
// year. Requests are made one at a time with a pause before each; the answers go to a
// two-sheet workbook: "Voorkomen controleren" (not plausible) and "Voorkomen aannemelijk"
// (plausible, and those whose check failed).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

#include "core/ConstantsAndTypes.h"
#include "platform/workbook/Workbook.h"

class TmodDb;

struct TValidationAnswer {
    int Outcome = -1;  // 1 plausible, 0 to be checked, -1 no answer
    QString Remark;
};

class TOccurrenceValidator {
public:
    static inline const QString SheetCheck = QStringLiteral("Voorkomen controleren");
    static inline const QString SheetPlausible = QStringLiteral("Voorkomen aannemelijk");
    static inline const QString ProblemRemark =
        QStringLiteral("Probleem met NDFF-validatieservice");
    static constexpr int DefaultPauseMs = 500;
    static constexpr int TimeoutMs = 15000;
    static constexpr qint64 MaxAnswerBytes = 1024 * 1024;

    // serverBaseUrl: the maker's web server, with a trailing "/".
    TOccurrenceValidator(TmodDb& db, const QString& serverBaseUrl, int pauseMs = DefaultPauseMs);

    // The rare taxa are read once, then every plot observation is checked; progress(done,
    // total) after each (false stops the run).
    void Run(const QList<qint64>& plotObservationIDs,
             const std::function<bool(int, int)>& progress = {});
    void ValidateOccurrences(qint64 plotObservationID);
    // Occurrence rows written on both sheets.
    int RowsWritten() const { return FRowCheck - 1 + FRowPlausible - 1; }
    workbook::Workbook& Book() { return FBook; }

    // The request of one occurrence; the values are URL-encoded.
    static QString RequestUrl(const QString& serverBaseUrl, qint64 xKm, qint64 yKm,
                              const QString& taxonUri, const QString& year);
    // The answer of the service: a JSON array of objects with "taxon", "taxon_code",
    // "validation" and "error_message". Anything else gives -1 with ProblemRemark.
    static TValidationAnswer ParseValidationResponse(const QByteArray& body);

private:
    TValidationAnswer Ask(const QString& url);
    void Pause();

    TmodDb& FDb;
    QString FServer;
    int FPauseMs;
    workbook::Workbook FBook;
    int FRowCheck = 1;
    int FRowPlausible = 1;
    QHash<int, TTaxonUri> FRare;
    bool FRareRead = false;
};
