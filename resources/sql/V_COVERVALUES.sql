SELECT CoverCodes.ID AS ID, LookupData.Code AS "Cover scale", LookupData.Description1 AS Description,
       CoverCodes.Code AS "Cover code", CoverCodes.Percentage_mean AS Percentage_mean,
       CoverCodes.Percentage_min AS Percentage_min, CoverCodes.Percentage_max AS Percentage_max
FROM CoverCodes
JOIN LookupData ON LookupData.ID = CoverCodes.LookupDataID
WHERE LookupData.Code <> '00'
ORDER BY LookupData.Code, CoverCodes.ID
