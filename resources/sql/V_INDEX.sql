SELECT DISTINCT g.ID AS DatasetGroupID, g.Name AS DatasetGroupName, t.ID AS TaxonListID,
       t.Name AS TaxonListName, d.ID AS DatasetID, d.Name AS DatasetName, p.ID AS ProfileID,
       p.Name AS ProfileName, g.Metadata AS DatasetGroupMetadata, d.Metadata AS DatasetMetadata,
       d.CustodianID, d.DeputyCustodianID
FROM DatasetGroups g
LEFT JOIN Datasets d ON d.DatasetGroupID = g.ID
LEFT JOIN TaxonLists t ON t.ID = d.TaxonListID
LEFT JOIN Profiles p ON p.ID = d.ProfileID
ORDER BY upper(g.Name), upper(t.Name), upper(d.Name)
