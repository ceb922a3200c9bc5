-- Every value of the lookup table of every field with an id above 39: lower-case field name,
-- code, first description.
SELECT lower(Fields.FieldName), LookupData.Code, LookupData.Description1
FROM Fields
INNER JOIN LookupData ON LookupData.LookupTableID = Fields.LookupTableID
WHERE Fields.ID > 39
ORDER BY Fields.ID, LookupData.Code, LookupData.ID
