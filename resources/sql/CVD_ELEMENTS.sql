SELECT Element.elmid, KarteringVegetatietype.bedekking, KarteringVegetatietype.bedekking_num,
  KarteringVegetatietype.Vegetatietype, VegetatieType.Gemeenschap, VegetatieType.Vorm,
  SbbType.Code, SbbType.LandTypeNed, SbbType.LandTypeWet, SbbType2.Code, SbbType2.LandTypeNed,
  SbbType2.LandTypeWet, Element.SamengesteldeLegenda, LegendaHulp.omschrijving,
  VereenvoudigdeLegenda.Code, VereenvoudigdeLegenda.Omschrijving
FROM (((((KarteringVegetatietype
  LEFT JOIN Element ON KarteringVegetatietype.Locatie = Element.intern_id)
  LEFT JOIN LegendaHulp ON Element.SamengesteldeLegenda = LegendaHulp.samengesteld)
  LEFT JOIN VegetatieType ON KarteringVegetatietype.Vegetatietype = VegetatieType.Code)
  LEFT JOIN SbbType ON VegetatieType.SbbType = SbbType.Cata_ID)
  LEFT JOIN SbbType AS SbbType2 ON VegetatieType.SbbType2 = SbbType2.Cata_ID)
  LEFT JOIN VereenvoudigdeLegenda ON VereenvoudigdeLegenda.Code = Element.VereenvoudigdeLegenda
WHERE Element.Locatietype = ?
ORDER BY Element.elmid
