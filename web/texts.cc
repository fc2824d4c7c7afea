/*
 * Holds one constant set of page texts for each language and hands out a reference to the one the
 * settings ask for. A page takes its fixed wording straight from the members and calls
 * CardsWaiting or Total where a number decides between singular and plural. Those two methods tell
 * the language by the address of the set they are called on, not by its Lang member. They must
 * therefore be called through the reference from TextsFor: a copy of the French set would answer
 * in English.
 */
#include "web/texts.h"

namespace web {

namespace {

// French puts a narrow no-break space before ":", "?" and "!".
#define NNBSP "\u202F"

// The members must be named in the order Texts declares them, and one left out would be a null
// pointer without an error, so a new text goes into the struct and into both sets. Neighbouring
// literals are joined with nothing between them, which is why a piece that goes on in the next
// line ends in a blank. WaitingPage puts WaitingCsv into the page without Html(), so that text
// must hold no "&" or "<".
const Texts kEnglish = {
    .Lang = "en",
    .Bureau = "QSL bureau",
    .DatabaseOf = "Database of",
    .NavLookup = "Look up",
    .NavWaiting = "Cards waiting",
    .NavFigures = "Figures",

    .LookupTitle = "Are there QSL cards for you?",
    .LookupIntro = "Type one or more callsigns, separated by blanks, as on the = line of a packet request.",
    .FormLabel = "Callsigns",
    .FormHint = "At most 80 characters.",
    .FormButton = "Look up",
    .ResultsTitle = "Cards held",
    .CardsHeading = "Cards",
    .CallHeading = "Callsign",
    .NoCards = "no cards held for this callsign",
    .NoCallGiven = "No callsign to look up: a callsign cannot begin with \"/\".",
    .CollectTitle = "How to collect your cards",
    .MailTitle = "Ask by e-mail",
    .MailBefore = "Send an e-mail to",
    .MailAfter = "with the callsigns on a line that begins with \"=\", such as \"= F6XYZ G4ABC\": the bureau "
                 "answers by e-mail, as it answers a packet request.",

    .WaitingTitle = "Cards waiting at the bureau",
    .WaitingIntro = "The bureau holds cards for the callsigns below, grouped by prefix.",
    .WaitingNone = "No cards are waiting at the bureau.",
    .WaitingIndex = "First character",
    .WaitingCsv = "The list as CSV",
    .WaitingBack = "Back to the index",

    .FiguresTitle = "Requests, lookups and cards per month",
    .FiguresIntro = "The requests answered, the callsigns looked up in them and the cards they reported, "
                    "over the last 24 months.",
    .MonthHeading = "Month",
    .Requests = "Requests",
    .Lookups = "Lookups",
    .Cards = "Cards",
    .NoReport = "no report",
    .ByPacket = "by packet",
    .ByMail = "by e-mail",
    .ByPacketTitle = "Requests by packet",
    .ByMailTitle = "Requests by e-mail",

    .BadRequestTitle = "Bad request",
    .TooLong = "The request is too long.",
    .BadEscape = "The request holds a \"%\" that is not followed by two hexadecimal digits.",
    .BadUtf8 = "The request holds text that is not UTF-8.",
    .BadCharacter = "The request holds a control character, or a character that a callsign cannot hold.",
    .ListTooLong = "The list of callsigns is too long: at most 80 characters, as on the = line of a packet request.",
    .BadFormat = "Unknown format: the lookup is given as html or as json.",
    .NoCallForJson = "No callsign given: the JSON lookup needs call=, such as call=F6XYZ.",
    .NotFoundTitle = "Page not found",
    .NotFound = "There is no such page here.",
    .MethodTitle = "Method not allowed",
    .Method = "These pages can only be read (GET or HEAD).",
    .UnavailableTitle = "Database unavailable",
    .Unavailable = "The bureau's database cannot be read just now. Please try again later.",
    .TooManyTitle = "List unavailable",
    .TooMany = "The bureau's database holds more than 32,500 callsigns, more than the bureau's programs can list, "
               "so the list of cards waiting cannot be shown. Looking up a callsign still works.",
};

// NNBSP is itself a literal, so it is joined to its neighbours without any operator. Besides the
// marks named above, it stands inside the « » quotes and between the thousands: "32" NNBSP "500"
// is one number that a browser does not break over two lines. Limits such as the 80 characters and
// the 24 months are written out in the wording, so a changed limit has to be changed here and in
// the English set.
const Texts kFrench = {
    .Lang = "fr",
    .Bureau = "Bureau QSL",
    .DatabaseOf = "Base de données du",
    .NavLookup = "Recherche",
    .NavWaiting = "Cartes en attente",
    .NavFigures = "Statistiques",

    .LookupTitle = "Des cartes QSL pour vous" NNBSP "?",
    .LookupIntro = "Tapez un ou plusieurs indicatifs, séparés par des espaces, comme sur la ligne = "
                   "d'une demande par packet.",
    .FormLabel = "Indicatifs",
    .FormHint = "80 caractères au plus.",
    .FormButton = "Chercher",
    .ResultsTitle = "Cartes détenues",
    .CardsHeading = "Cartes",
    .CallHeading = "Indicatif",
    .NoCards = "aucune carte pour cet indicatif",
    .NoCallGiven = "Aucun indicatif à chercher" NNBSP ": un indicatif ne peut commencer par «" NNBSP "/" NNBSP "».",
    .CollectTitle = "Retirer vos cartes",
    .MailTitle = "Demander par e-mail",
    .MailBefore = "Envoyez un e-mail à",
    .MailAfter = "avec les indicatifs sur une ligne qui commence par «" NNBSP "=" NNBSP "», comme «" NNBSP
                 "= F6XYZ G4ABC" NNBSP "»" NNBSP ": le bureau répond par e-mail, comme à une demande par packet.",

    .WaitingTitle = "Cartes en attente au bureau",
    .WaitingIntro = "Le bureau détient des cartes pour les indicatifs ci-dessous, classés par préfixe.",
    .WaitingNone = "Aucune carte n'attend au bureau.",
    .WaitingIndex = "Premier caractère",
    .WaitingCsv = "La liste en CSV",
    .WaitingBack = "Retour à l'index",

    .FiguresTitle = "Demandes, recherches et cartes par mois",
    .FiguresIntro = "Les demandes traitées, les indicatifs cherchés et les cartes signalées, "
                    "sur les 24 derniers mois.",
    .MonthHeading = "Mois",
    .Requests = "Demandes",
    .Lookups = "Recherches",
    .Cards = "Cartes",
    .NoReport = "pas de rapport",
    .ByPacket = "par packet",
    .ByMail = "par e-mail",
    .ByPacketTitle = "Demandes par packet",
    .ByMailTitle = "Demandes par e-mail",

    .BadRequestTitle = "Requête incorrecte",
    .TooLong = "La requête est trop longue.",
    .BadEscape = "La requête contient un «" NNBSP "%" NNBSP "» qui n'est pas suivi de deux chiffres hexadécimaux.",
    .BadUtf8 = "La requête contient du texte qui n'est pas en UTF-8.",
    .BadCharacter = "La requête contient un caractère de contrôle, ou un caractère qu'un indicatif ne peut contenir.",
    .ListTooLong = "La liste d'indicatifs est trop longue" NNBSP ": 80 caractères au plus, comme sur la ligne = "
                   "d'une demande par packet.",
    .BadFormat = "Format inconnu" NNBSP ": la recherche est donnée en html ou en json.",
    .NoCallForJson = "Aucun indicatif" NNBSP ": la recherche JSON demande call= suivi d'un ou plusieurs indicatifs "
                     "(call=F6XYZ).",
    .NotFoundTitle = "Page introuvable",
    .NotFound = "Cette page n'existe pas.",
    .MethodTitle = "Méthode non autorisée",
    .Method = "Ces pages ne peuvent qu'être lues (GET ou HEAD).",
    .UnavailableTitle = "Base de données indisponible",
    .Unavailable = "La base de données du bureau ne peut pas être lue pour le moment. Réessayez plus tard.",
    .TooManyTitle = "Liste indisponible",
    .TooMany = "La base de données du bureau contient plus de 32" NNBSP "500 indicatifs, plus que les programmes du "
               "bureau ne peuvent en lister" NNBSP ": la liste des cartes en attente ne peut être affichée. La "
               "recherche d'un indicatif fonctionne toujours.",
};

}  // namespace

// The number is written without grouping, so 1200 gives "1200 cards waiting". Each ending brings
// its own leading blank.
std::string Texts::CardsWaiting(int64_t count) const {
  // Compares addresses, which is enough because the set exists once and TextsFor never copies it.
  const bool french = this == &kFrench;
  const bool one = count == 1;
  std::string text = std::to_string(count);
  if (french) return text + (one ? " carte en attente" : " cartes en attente");
  return text + (one ? " card waiting" : " cards waiting");
}

// Each number chooses its own form, so Total(1, 4) gives "Total: 1 callsign, 4 cards". WaitingPage
// passes the number of callsigns listed and the sum of their cards, and escapes the result itself.
std::string Texts::Total(int64_t calls, int64_t cards) const {
  if (this == &kFrench) {
    // The compiler joins the three literals before the first + is applied, and that + already has
    // a std::string on its right, so no two bare literals are ever added.
    return "Total" NNBSP ": " + std::to_string(calls) + (calls == 1 ? " indicatif, " : " indicatifs, ") +
           std::to_string(cards) + (cards == 1 ? " carte" : " cartes");
  }
  return "Total: " + std::to_string(calls) + (calls == 1 ? " callsign, " : " callsigns, ") + std::to_string(cards) +
         (cards == 1 ? " card" : " cards");
}

// Whatever is not French gets the English set, so a further Language would show English pages
// until it is given a case here, and English counts until CardsWaiting and Total know its set as
// well. The reference stays good for as long as the program runs.
const Texts& TextsFor(Language language) { return language == Language::kFrench ? kFrench : kEnglish; }

}  // namespace web
