SELECT s.parent AS "Parent", s.qmr_species_nr AS "QMR species nr",
       concat(s.genus_name, ' ', s.species_name) AS "Name (KS2)",
       s.full_name AS "Full name (KS2)", s.name AS "Name", s.authority AS "Authority",
       s.source AS "Source", r.description AS "Rank", f.scientific_name AS "Family",
       g.name AS "Group", fl.reridure_name AS "KS2 species list",
       CASE WHEN abs(s.type_record) = 1 THEN 'Yes' ELSE 'No' END AS "Type record",
       CASE WHEN abs(s.ks_synonym) = 1 THEN 'Yes' ELSE 'No' END AS "KS2 synonym",
       s.remarks AS "Remarks", s.changed_by AS "Changed by", s.changed_on AS "Date of change"
FROM species_list s
LEFT JOIN species_taxon_ranks r ON r.id = s.rank
LEFT JOIN species_families f ON f.id = s.family_nr
LEFT JOIN species_groups g ON g.id = s.group_nr
LEFT JOIN species_floras fl ON fl.id = s.flora_list
ORDER BY 3
