#pragma once

#include <QUrl>

#include <string>

// The text of a "qlt:" request URL as the engine reported it, for the dial entry: characters the page
// wrote raw stay raw, escapes stay escapes, non-ASCII text is percent-encoded in UTF-8 as the engine
// writes it. Every path that hands a qlt: URL to the dial entry (scheme handler, navigation hook) uses
// this one function.
//
// The engine hands its URL over as a QUrl, which keeps some pairs of forms as one. Where it cannot tell
// them apart, the result is the form that keeps a number to dial and a record id intact:
// - a space and "%20", and "{", "}", "|", "^", "\", "`" and their escapes: raw;
// - '"', "<", ">" and their escapes: escaped (a dial message carries values unescaped);
// - an escape of a letter, digit or "-", ".", "_", "~" ("%41"): the character itself;
// - the case of the hex digits of an escape: upper case;
// - a lone "%" (not followed by two hex digits) makes QUrl escape every "%" of the URL; the page's
//   forms are taken back where QUrl reads them into the same URL again. "50%" and "50%25" at the end of
//   a URL that has no other escape are such a pair: they come out as "50%".
// A URL with an authority ("qlt://callee=...") is not a valid QUrl (its host cannot be a host); its text
// comes from what QUrl kept of it.
std::string DialUrlText(const QUrl& url);
