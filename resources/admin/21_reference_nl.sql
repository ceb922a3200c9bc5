-- Reference tables of Dutch project databases (their cover scales, syntaxa and flora come from

-- the catalogue import).

INSERT INTO units_nl (ID, Name, Description) VALUES
(1, 'm', 'meter'),
(2, 'cm', 'centimeter'),
(3, 'mm', 'millimeter'),
(4, 'm²', 'vierkante meter'),
(5, '%', 'procent'),
(6, '°', 'graad');

INSERT INTO taxongroups_nl (ID, Name) VALUES
(1, 'Vaatplanten'),
(2, 'Kranswieren'),
(3, 'Mossen'),
(4, 'Korstmossen'),
(5, 'Paddestoelen'),
(6, 'Wieren');

INSERT INTO fielddomains_nl (ID, Name) VALUES
(1, 'Kopgegevens'),
(2, 'Soortgegevens'),
(3, 'Kenmerken');

INSERT INTO fieldgroups_nl (ID, Name, "Order", Metadata) VALUES
(1, 'Algemeen', 1, NULL),
(2, 'Standplaats', 2, NULL),
(3, 'Vegetatiestructuur', 3, NULL),
(4, 'Locatie', 4, NULL);

-- Standard header fields 1 to 35 and the coordinate fields.

INSERT INTO fields_nl (ID, FieldDomainID, FieldGroupID, LookupTableID, UnitID, DataTypeID, FieldName, FieldType, Width, Decimals, Description, ValMin, ValMax, ValIn, Hint, Mandatory, ReadOnly, Metadata) VALUES
(1, 1, 1, NULL, NULL, 1, 'RELEVE_NR', 'N', 6, 0, 'Opnamenummer', NULL, NULL, NULL, NULL, 0, 1, NULL),
(2, 1, 1, 5, NULL, 1, 'REFERENCE', 'C', 6, 0, 'Referentie', NULL, NULL, NULL, NULL, 0, 0, NULL),
(3, 1, 1, 1, NULL, 1, 'COVERSCALE', 'C', 2, 0, 'Opnameschaal', NULL, NULL, NULL, NULL, 0, 0, NULL),
(4, 1, 1, 3, NULL, 1, 'PROJECT', 'C', 3, 0, 'Project', NULL, NULL, NULL, NULL, 0, 0, NULL),
(5, 1, 1, 2, NULL, 1, 'AUTHOR', 'C', 4, 0, 'Auteur', NULL, NULL, NULL, NULL, 0, 0, NULL),
(6, 1, 1, NULL, NULL, 3, 'DATE', 'C', 8, 0, 'Datum van de opname', NULL, NULL, NULL, NULL, 0, 0, NULL),
(7, 1, 4, NULL, 1, 2, 'X_COORD', 'N', 9, 2, 'X-Coordinaat (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(8, 1, 4, NULL, 1, 2, 'Y_COORD', 'N', 9, 2, 'Y-Coordinaat (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(9, 1, 4, NULL, NULL, 0, 'BLOK', 'C', 8, 0, 'Atlasblok', NULL, NULL, NULL, NULL, 0, 0, NULL),
(10, 1, 1, 4, NULL, 1, 'SYNTAXON', 'C', 7, 0, 'Syntaxon', NULL, NULL, NULL, NULL, 0, 0, NULL),
(11, 1, 2, NULL, 1, 2, 'LENGTH', 'N', 6, 2, 'Lengte proefvlak (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(12, 1, 2, NULL, 1, 2, 'WIDTH', 'N', 5, 2, 'Breedte proefvlak (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(13, 1, 2, NULL, 4, 2, 'SURF_AREA', 'N', 8, 2, 'Oppervlakte proefvlak (m²)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(14, 1, 2, NULL, 6, 1, 'EXPOSITION', 'C', 3, 0, 'Expositie (graden)', 0, 360, NULL, NULL, 0, 0, NULL),
(15, 1, 2, NULL, 6, 1, 'INCLINATIO', 'C', 2, 0, 'Inclinatie (graden)', 0, 90, NULL, NULL, 0, 0, NULL),
(16, 1, 3, NULL, 5, 1, 'COV_TOTAL', 'N', 3, 0, 'Bedekking totaal (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(17, 1, 3, NULL, 5, 1, 'COV_TREES', 'N', 3, 0, 'Bedekking boomlaag (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(18, 1, 3, NULL, 5, 1, 'COV_SHRUBS', 'N', 3, 0, 'Bedekking struiklaag (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(19, 1, 3, NULL, 5, 1, 'COV_HERBS', 'N', 3, 0, 'Bedekking kruidlaag (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(20, 1, 3, NULL, 5, 1, 'COV_MOSSES', 'N', 3, 0, 'Bedekking moslaag (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(21, 1, 3, NULL, 5, 1, 'COV_ALGAE', 'N', 3, 0, 'Bedekking algen (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(22, 1, 3, NULL, 5, 1, 'COV_LITTER', 'N', 3, 0, 'Bedekking strooisel (%)', 0, 100, NULL, NULL, 0, 0, NULL),
(23, 1, 3, NULL, 1, 1, 'TREE_HIGH', 'N', 2, 0, 'Hoogte hoogste bomen (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(24, 1, 3, NULL, 1, 1, 'TREE_LOW', 'N', 2, 0, 'Hoogte laagste bomen (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(25, 1, 3, NULL, 1, 2, 'SHRUB_HIGH', 'N', 4, 1, 'Hoogte hoogste struiken (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(26, 1, 3, NULL, 1, 2, 'SHRUB_LOW', 'N', 4, 1, 'Hoogte laagste struiken (m)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(27, 1, 3, NULL, 2, 1, 'HERB_HIGH', 'N', 3, 0, 'Gemiddelde hoogte hoge kruidlaag (cm)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(28, 1, 3, NULL, 2, 1, 'HERB_LOW', 'N', 3, 0, 'Gemiddelde hoogte lage kruidlaag (cm)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(29, 1, 3, NULL, 2, 1, 'HERB_MAX', 'N', 3, 0, 'Maximale hoogte kruidlaag (cm)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(30, 1, 3, NULL, NULL, 4, 'MOSS_IDENT', 'C', 1, 0, 'Mossen gedetermineerd (j/n)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(31, 1, 1, NULL, NULL, 4, 'PQ', 'C', 1, 0, 'Permanent kwadraat (j/n)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(32, 1, 1, NULL, NULL, 4, 'TRANSECT', 'C', 1, 0, 'Transect (j/n)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(33, 1, 1, NULL, NULL, 0, 'SBBCODE', 'C', 8, 0, 'SBB-vegetatietype', NULL, NULL, NULL, NULL, 0, 0, NULL),
(34, 1, 1, NULL, NULL, 0, 'REMARKS', 'C', 56, 0, 'Opmerkingen', NULL, NULL, NULL, NULL, 0, 0, NULL),
(35, 1, 1, NULL, NULL, 4, 'EXPERIMENT', 'C', 1, 0, 'Experiment (j/n)', NULL, NULL, NULL, NULL, 0, 0, NULL),
(36, 1, 4, NULL, NULL, 2, 'LONGITUDE', 'N', 13, 8, 'Lengtegraad (WGS84, decimale graden)', -180, 180, NULL, NULL, 0, 1, NULL),
(37, 1, 4, NULL, NULL, 2, 'LATITUDE', 'N', 13, 8, 'Breedtegraad (WGS84, decimale graden)', -90, 90, NULL, NULL, 0, 1, NULL),
(38, 1, 4, NULL, 1, 1, 'PRECISION', 'N', 6, 0, 'Onzekerheid locatie (m)', NULL, NULL, NULL, NULL, 0, 1, NULL);

INSERT INTO vegetationlayers_nl (ID, Name, Abbreviation, Description, Uri) VALUES
(0, 'Geen laag', '-', 'Laag niet opgegeven (telt als kruidlaag)', NULL),
(1, 'Boomlaag hoog', 'b1', 'Hoogste bomen', NULL),
(2, 'Boomlaag midden', 'b2', 'Tweede boomlaag', NULL),
(3, 'Boomlaag laag', 'b3', 'Laagste boomlaag', NULL),
(4, 'Struiklaag hoog', 's1', 'Hoogste struiken', NULL),
(5, 'Struiklaag laag', 's2', 'Laagste struiken', NULL),
(6, 'Kruidlaag', 'k', 'Kruiden en dwergstruiken', NULL),
(7, 'Juveniel', 'j', 'Jonge bomen en struiken in de kruidlaag', NULL),
(8, 'Kiemplant', 'kp', 'Kiemplanten', NULL),
(9, 'Moslaag', 'm', 'Mossen, levermossen en korstmossen', NULL);

INSERT INTO lookuptables_nl (ID, FileName, Description) VALUES
(1, 'ksschaal.dbf', 'Opnamenschalen'),
(2, 'kswaarne.dbf', 'Auteurs'),
(3, 'ksprojct.dbf', 'Projecten'),
(4, 'syntaxa.dbf', 'Valdoryn-syntaxa'),
(5, 'ksrefenc.dbf', 'Referenties');

INSERT INTO lookupcaptions_nl (LookupTableID, ColumnNo, Caption) VALUES
(1, 1, 'Opnameschaal'),
(2, 1, 'Auteur'),
(3, 1, 'Project'),
(4, 1, 'Wetenschappelijke naam'),
(4, 2, 'Nederlandse naam'),
(5, 1, 'Auteur(s)'),
(5, 2, 'Jaar'),
(5, 3, 'Titel'),
(5, 4, 'Gepubliceerd in');

INSERT INTO custodians_nl (ID, Name, Institution, Email, Metadata) VALUES
(1, 'Niet toegewezen', NULL, NULL, NULL);
