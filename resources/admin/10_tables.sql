-- The reference tables copied into new project databases (INSERT ... SELECT *): the same
-- columns in the same order as the project tables of the same name (without "_nl").

CREATE TABLE units (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, Description TEXT);
CREATE TABLE taxongroups (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE taxonranks (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE datatypes (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE projects (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Metadata TEXT);
CREATE TABLE fielddomains (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE fieldgroups (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, "Order" INTEGER, Metadata TEXT);
CREATE TABLE fields (ID INTEGER PRIMARY KEY AUTOINCREMENT, FieldDomainID INTEGER, FieldGroupID INTEGER, LookupTableID INTEGER, UnitID INTEGER, DataTypeID INTEGER, FieldName TEXT, FieldType TEXT, Width INTEGER, Decimals INTEGER, Description TEXT, ValMin REAL, ValMax REAL, ValIn TEXT, Hint TEXT, Mandatory INTEGER DEFAULT 0, ReadOnly INTEGER DEFAULT 0, Metadata TEXT);
CREATE TABLE profiles (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE NOCASE);
CREATE TABLE profiledata (ID INTEGER PRIMARY KEY AUTOINCREMENT, ProfileID INTEGER, FieldID INTEGER, "Order" INTEGER DEFAULT 0, "Show" INTEGER DEFAULT 0, Mandatory INTEGER DEFAULT 0, ReadOnly INTEGER DEFAULT 0);
CREATE TABLE vegetationlayers (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Abbreviation TEXT, Description TEXT, Uri TEXT);
CREATE TABLE lookuptables (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileName TEXT NOT NULL, Description TEXT);
CREATE TABLE lookupcaptions (LookupTableID INTEGER NOT NULL, ColumnNo INTEGER NOT NULL, Caption TEXT, PRIMARY KEY (LookupTableID, ColumnNo));
CREATE TABLE lookupdata (ID INTEGER PRIMARY KEY AUTOINCREMENT, LookupTableID INTEGER NOT NULL, Code TEXT NOT NULL, Uri TEXT, Description1 TEXT DEFAULT '', Description2 TEXT DEFAULT '', Description3 TEXT DEFAULT '', Description4 TEXT DEFAULT '');
CREATE TABLE covercodes (ID INTEGER PRIMARY KEY AUTOINCREMENT, LookupDataID INTEGER, Code TEXT NOT NULL, Uri TEXT, Percentage_mean REAL, Percentage_min REAL, Percentage_max REAL);
CREATE TABLE custodians (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, Institution TEXT, Email TEXT, Metadata TEXT);
CREATE TABLE units_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, Description TEXT);
CREATE TABLE taxongroups_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE fielddomains_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE fieldgroups_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, "Order" INTEGER, Metadata TEXT);
CREATE TABLE fields_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, FieldDomainID INTEGER, FieldGroupID INTEGER, LookupTableID INTEGER, UnitID INTEGER, DataTypeID INTEGER, FieldName TEXT, FieldType TEXT, Width INTEGER, Decimals INTEGER, Description TEXT, ValMin REAL, ValMax REAL, ValIn TEXT, Hint TEXT, Mandatory INTEGER DEFAULT 0, ReadOnly INTEGER DEFAULT 0, Metadata TEXT);
CREATE TABLE vegetationlayers_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Abbreviation TEXT, Description TEXT, Uri TEXT);
CREATE TABLE lookuptables_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, FileName TEXT NOT NULL, Description TEXT);
CREATE TABLE lookupcaptions_nl (LookupTableID INTEGER NOT NULL, ColumnNo INTEGER NOT NULL, Caption TEXT, PRIMARY KEY (LookupTableID, ColumnNo));
CREATE TABLE custodians_nl (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL, Institution TEXT, Email TEXT, Metadata TEXT);

-- Code pages offered for predecessor files.
CREATE TABLE codepages (id INTEGER NOT NULL PRIMARY KEY, name TEXT NOT NULL);
-- One e-mail template per access regime (id = ordinal of the regime).
CREATE TABLE emails (id INTEGER NOT NULL, subject TEXT, bodytext TEXT);
-- Accounts and profile names copied into a new user database. No account is built in.
CREATE TABLE users (ID INTEGER PRIMARY KEY AUTOINCREMENT, UserProfileID INTEGER, Username TEXT, Password TEXT);
CREATE TABLE userprofiles (ID INTEGER NOT NULL PRIMARY KEY, Name TEXT(20));
-- Aspect texts (16-point compass) with their direction in degrees.
CREATE TABLE aspects (Aspect TEXT NOT NULL, Degrees REAL);
-- View definitions over the companion tables (filled with the companion synchronisation).
CREATE TABLE QmrViews (sql TEXT);
