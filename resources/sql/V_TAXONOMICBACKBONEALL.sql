SELECT c.qmrTaxonlistID AS qmrTaxonlistID, TaxonLists.Name AS taxonList,
       _Qmr_TaxonGroups.Name AS taxonGroup, _Qmr_TaxonFamilies.Name AS taxonFamily,
       c.qmrSpeciesID AS qmrTaxonID, c.KS2SpeciesID AS ks2TaxonID, c.KS2SpeciesName AS ks2TaxonName,
       _Qmr_Taxa.qmrSpeciesName AS qmrTaxonName, _Qmr_Taxa.qmrSpeciesFullName AS qmrTaxonFullName,
       COUNT(SpeciesObservations.ID) AS count
FROM (SELECT DISTINCT * FROM _Qmr_TaxaCrosswalk WHERE qmrTaxonlistID > 0 AND KS2SpeciesID > 0) c
LEFT JOIN _Qmr_TaxonGroups ON _Qmr_TaxonGroups.ID = c.taxonGroupID
LEFT JOIN _Qmr_TaxonFamilies ON _Qmr_TaxonFamilies.ID = c.taxonFamilyID
LEFT JOIN _Qmr_Taxa ON _Qmr_Taxa.qmrSpeciesID = c.qmrSpeciesID
LEFT JOIN TaxonLists ON TaxonLists.QmrTaxonlistID = c.qmrTaxonlistID
LEFT JOIN Taxa ON Taxa.TaxonListID = TaxonLists.ID AND Taxa.KS2SpeciesID = c.KS2SpeciesID
LEFT JOIN SpeciesObservations ON SpeciesObservations.TaxonID = Taxa.ID
GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9
ORDER BY c.qmrTaxonlistID, c.KS2SpeciesName
