-- Species records of the plot observation ?1 with their data values, one row per value (one
-- row for a record without values): 0 legacy species number, 1 legacy valid number,
-- 2 scientific name, 3 letter code, 4 synonym flag, 5 author, 6 vegetation layer, 7 cover code,
-- 8 data field id, 9 lower-case field name, 10 field type letter, 11 width, 12 decimals,
-- 13 text, 14 integer, 15 real, 16 cover scale (lookup data id), 17 taxon id,
-- 18 species record id, 19 original taxon concept, 20 field description, 21 field data type.
-- ?2 not NULL: also the records of an unmatched taxon (taxon -1) and records without a cover
-- code.
SELECT Taxa.KS2SpeciesID, Taxa.KS2ValidID, Taxa.ScientificName, Taxa.Lettercode, Taxa.IsSynonym,
       Taxa.Author, SO.VegetationLayerID, CoverCodes.Code, SD.FieldID, lower(Fields.FieldName),
       Fields.FieldType, Fields.Width, Fields.Decimals, SD.ValueString, SD.ValueInteger,
       SD.ValueFloat, CoverCodes.LookupDataID, Taxa.ID, SO.ID, SO.OriginalTaxonConcept,
       Fields.Description, Fields.DataTypeID
FROM SpeciesObservations SO
LEFT JOIN Taxa ON Taxa.ID = SO.TaxonID
LEFT JOIN CoverCodes ON CoverCodes.ID = SO.CovercodeID
LEFT JOIN SpeciesObservationData SD ON SD.SpeciesObservationID = SO.ID AND SD.Deleted ISNULL
LEFT JOIN Fields ON Fields.ID = SD.FieldID
WHERE SO.PlotObservationID = ?1 AND SO.Deleted ISNULL
  AND (Taxa.ID > 0 OR (?2 IS NOT NULL AND SO.TaxonID = -1))
  AND (CoverCodes.ID IS NOT NULL OR ?2 IS NOT NULL)
ORDER BY Taxa.KS2SpeciesID, SO.VegetationLayerID, SO.ID, SD.FieldID
