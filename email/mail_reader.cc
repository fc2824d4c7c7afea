/*
 * Parses the raw bytes of a mail with GMime and copies what the replying rules need into a
 * MailMessage. ReadMail takes the headers first, then walks the tree of MIME parts for the first
 * plain and the first HTML text, and turns to the HTML only when no plain part was found. The
 * results are strings of their own, so nothing in them points into GMime's objects, which are
 * released when ReadMail returns.
 */
#include "email/mail_reader.h"

#include <gmime/gmime.h>

#include <mutex>

#include "email/html_text.h"

namespace email {

namespace {

// GMime's types are reference counted; each is let go when its holder goes.
template <typename T>
struct Unref {
  // Holds the one reference its creator returned, or null. A copy would release the same reference
  // a second time, so holders stay local and only `object` is passed on.
  T* object;
  ~Unref() {
    if (object) g_object_unref(object);
  }
};

// GMime must be initialised before its other calls. call_once also makes a second thread wait
// until the first has finished doing so.
void InitialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Null, which GMime gives for a missing header, and a value of blanks alone both become "". For "
// no\r\n" the first kept index is 2 and the last 3, so 3 - 2 + 1 = 2 characters remain.
std::string Trimmed(const char* value) {
  if (!value) return "";
  std::string_view text(value);
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return "";
  return std::string(text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1));
}

// Goes through the list in order and into groups by recursion. A group without a usable mailbox is
// passed over, and the search goes on after it.
std::string FirstMailbox(InternetAddressList* list) {
  if (!list) return "";
  for (int i = 0; i < internet_address_list_length(list); ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
      return Trimmed(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    }
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      std::string member = FirstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
      if (!member.empty()) return member;
    }
  }
  return "";
}

// Text as UTF-8, CR LF and CR alone as LF. A part without a charset whose
// bytes are not UTF-8 is taken as Latin-1, which every byte is.
std::string CleanText(const char* raw) {
  std::string text(raw ? raw : "");
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    gsize written = 0;
    // One invalid byte has the whole text converted, each byte by itself: E9 becomes C3 A9. A
    // failed conversion gives an empty text.
    gchar* latin = g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr,
                             &written, nullptr);
    text = latin ? std::string(latin, written) : std::string();
    g_free(latin);
  }
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // Steps over the LF of a CR LF pair, so that the pair gives one line end: "a\r\n\rb" becomes
      // "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

// The flags are apart from the texts because a part can be there and be empty: an empty plain part
// still counts as found, and the HTML is then not used.
struct BodyTexts {
  std::string plain;
  std::string html;
  bool has_plain = false;
  bool has_html = false;
};

// The first plain text part that is not an attachment, and the first HTML
// one for mail that has no plain text. Attached messages are someone
// else's words, and are not read.
void FindTexts(GMimeObject* part, BodyTexts* texts, int depth) {
  // The body itself is depth 0. The limit bounds the recursion for multiparts nested in each
  // other, and null covers a message without a body.
  if (!part || depth > 20) return;
  if (GMIME_IS_MULTIPART(part)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(part);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      FindTexts(g_mime_multipart_get_part(multipart, i), texts, depth + 1);
    }
    return;
  }
  // An attached message ends here as well: message/rfc822 is neither a multipart nor a text part,
  // so its contents are not walked.
  if (!GMIME_IS_TEXT_PART(part)) return;
  GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part);
  if (disposition && g_mime_content_disposition_is_attachment(disposition)) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  const bool plain = g_mime_content_type_is_type(type, "text", "plain");
  const bool html = g_mime_content_type_is_type(type, "text", "html");
  // Later parts of a type already found are ignored, as are other text types, such as
  // text/calendar.
  if ((plain && texts->has_plain) || (html && texts->has_html) || (!plain && !html)) return;
  // GMime decodes the transfer encoding and the charset, and returns a string the caller must
  // free, which happens below once CleanText has copied it.
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(part));
  (plain ? texts->plain : texts->html) = CleanText(text);
  (plain ? texts->has_plain : texts->has_html) = true;
  g_free(text);
}

// Compares just the first five characters, in any case, so both "list-id" and "List-Unsubscribe"
// count.
bool HasListHeaders(GMimeObject* object) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
    const char* name = g_mime_header_get_name(g_mime_header_list_get_header_at(headers, i));
    if (name && g_ascii_strncasecmp(name, "List-", 5) == 0) return true;
  }
  return false;
}

std::vector<std::string> ReferencesOf(const char* header) {
  std::vector<std::string> ids;
  if (!header) return ids;
  GMimeReferences* references = g_mime_references_parse(nullptr, header);
  if (!references) return ids;
  for (int i = 0; i < g_mime_references_length(references); ++i) {
    ids.push_back(Trimmed(g_mime_references_get_message_id(references, i)));
  }
  g_mime_references_free(references);
  return ids;
}

}  // namespace

MailMessage ReadMail(std::string_view bytes) {
  InitialiseOnce();
  MailMessage mail;
  Unref<GMimeStream> stream{g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size())};
  Unref<GMimeParser> parser{g_mime_parser_new_with_stream(stream.object)};
  Unref<GMimeMessage> message{g_mime_parser_construct_message(parser.object, nullptr)};
  if (!message.object) return mail;
  mail.Parsed = true;
  GMimeObject* top = GMIME_OBJECT(message.object);
  mail.From = FirstMailbox(g_mime_message_get_from(message.object));
  mail.Subject = CleanText(g_mime_message_get_subject(message.object));
  mail.MessageId = Trimmed(g_mime_message_get_message_id(message.object));
  mail.References = ReferencesOf(g_mime_object_get_header(top, "References"));
  mail.AutoSubmitted = Trimmed(g_mime_object_get_header(top, "Auto-Submitted"));
  mail.Precedence = Trimmed(g_mime_object_get_header(top, "Precedence"));
  mail.ListHeaders = HasListHeaders(top);

  GMimeObject* body = g_mime_message_get_mime_part(message.object);
  if (body) {
    // Looks at the outermost type alone; a report inside another multipart does not set the flag.
    mail.Report = g_mime_content_type_is_type(g_mime_object_get_content_type(body), "multipart", "report");
  }
  BodyTexts texts;
  FindTexts(body, &texts, 0);
  mail.Text = texts.has_plain ? texts.plain : TextOfHtml(texts.html);
  return mail;
}

}  // namespace email
