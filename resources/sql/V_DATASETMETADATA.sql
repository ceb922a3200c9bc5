SELECT d.ID, d.Name, d.Metadata, d.DatasetGroupID, g.Name AS DatasetGroupName,
       d.ProfileID, pr.Name AS ProfileName, d.TaxonListID, tl.Name AS TaxonListName,
       c.Name AS CustodianName, c.Institution AS CustodianInstitution, c.Email AS CustodianEmail,
       dc.Name AS DeputyName, dc.Institution AS DeputyInstitution, dc.Email AS DeputyEmail
FROM Datasets d
INNER JOIN Profiles pr ON pr.ID = d.ProfileID
INNER JOIN TaxonLists tl ON tl.ID = d.TaxonListID
INNER JOIN DatasetGroups g ON g.ID = d.DatasetGroupID
LEFT JOIN Custodians c ON c.ID = d.CustodianID
LEFT JOIN Custodians dc ON dc.ID = d.DeputyCustodianID
WHERE d.ID = %d
