WITH _temp_ AS (
    SELECT Taxa1.ID AS TaxaID1, Taxa2.ID AS TaxaID2
    FROM Taxa AS Taxa1
    INNER JOIN Taxa AS Taxa2 ON Taxa1.KS2ValidID = Taxa2.KS2SpeciesID
    WHERE Taxa1.TaxonListID = %u AND Taxa2.TaxonListID = Taxa1.TaxonListID
)
SELECT PlotObservations.ID, Fields.Description AS TraitCat, Taxa.ID, TraitData.Value AS TraitValue,
       CoverCodes.Percentage_mean, Locations.EPSG, Locations.WKT
FROM SpeciesObservations
INNER JOIN mem._plotobservations ON mem._plotobservations.id = SpeciesObservations.PlotObservationID
INNER JOIN PlotObservations ON PlotObservations.ID = SpeciesObservations.PlotObservationID
INNER JOIN Plots ON Plots.ID = PlotObservations.PlotID
LEFT JOIN Locations ON Locations.ID = Plots.LocationID
LEFT JOIN _temp_ ON _temp_.TaxaID1 = SpeciesObservations.TaxonID
LEFT JOIN Taxa ON Taxa.ID = _temp_.TaxaID2
LEFT JOIN TraitData ON _temp_.TaxaID2 = TraitData.TaxonID  AND TraitData.FieldID = %u
LEFT JOIN Fields ON Fields.ID = TraitData.FieldID
LEFT JOIN CoverCodes ON CoverCodes.ID = SpeciesObservations.CovercodeID
WHERE SpeciesObservations.Deleted ISNULL AND PlotObservations.Deleted ISNULL
  AND Taxa.TaxonListID = %u
ORDER BY PlotObservations.ID, TraitCat, Taxa.ID
