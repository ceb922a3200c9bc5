-- Code pages, e-mail templates, profile names and aspects. The users table stays empty:

-- the first administrator is set up in the program.

INSERT INTO codepages (id, name) VALUES
(437, 'OEM United States'),
(850, 'OEM Multilingual Latin 1'),
(852, 'OEM Latin 2'),
(866, 'OEM Cyrillic'),
(1250, 'ANSI Central European'),
(1251, 'ANSI Cyrillic'),
(1252, 'ANSI Latin 1'),
(1253, 'ANSI Greek'),
(1254, 'ANSI Turkish'),
(1257, 'ANSI Baltic'),
(65001, 'Unicode (UTF-8)');

INSERT INTO emails (id, subject, bodytext) VALUES
(0, 'Request for data with an undefined access regime', 'Dear [APPLICANT],

Thank you for your request for the data of the application [APPLICATION].

The access regime of some of the requested plot observations has not been defined yet. Please wait until the custodian has decided on their use.

Kind regards,'),
(1, 'Request for freely available data', 'Dear [APPLICANT],

Thank you for your request for the data of the application [APPLICATION].

The requested plot observations are freely available. You may use them for the application, citing the datasets they come from.

Kind regards,'),
(2, 'Request for semi-restricted data', 'Dear [APPLICANT],

Thank you for your request for the data of the application [APPLICATION].

The requested plot observations are semi-restricted. Please confirm that you will use them only for the application and offer the custodians to take part in it.

Kind regards,'),
(3, 'Request for restricted data', 'Dear [APPLICANT],

Thank you for your request for the data of the application [APPLICATION].

The requested plot observations are restricted. Their use needs the written consent of the custodian. Please reply to this message to ask for it.

Kind regards,'),
(4, 'Request for private data', 'Dear [APPLICANT],

Thank you for your request for the data of the application [APPLICATION].

The requested plot observations are private data of the custodian and are not made available for other applications.

Kind regards,');

INSERT INTO userprofiles (ID, Name) VALUES
(0, 'Guest'),
(1, 'Editor'),
(2, 'Manager'),
(3, 'Administrator');

INSERT INTO aspects (Aspect, Degrees) VALUES
('N', 0.0),
('NNE', 22.5),
('NE', 45.0),
('ENE', 67.5),
('E', 90.0),
('ESE', 112.5),
('SE', 135.0),
('SSE', 157.5),
('S', 180.0),
('SSW', 202.5),
('SW', 225.0),
('WSW', 247.5),
('W', 270.0),
('WNW', 292.5),
('NW', 315.0),
('NNW', 337.5);
