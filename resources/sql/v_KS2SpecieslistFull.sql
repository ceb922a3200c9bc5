SELECT KS2SpeciesID, Lettercode, ScientificName, VernacularName, Author, IsSynonym, KS2ValidID
FROM Taxa
WHERE TaxonListID = %u AND KS2SpeciesID > 0
ORDER BY KS2SpeciesID, ID
