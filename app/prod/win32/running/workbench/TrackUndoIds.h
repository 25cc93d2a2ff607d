#pragma once
// The id tables of the track undo actions. An undo creates deleted objects again, and a created
// object gets an id of its own, so the actions name objects by the id they had when they were
// recorded and look up here which record stands for that id now.
//
// Ids are only unique within one document, so every entry belongs to a document. The store's
// record slots are reused after a delete (with the same id), so an entry goes as soon as its record
// is deleted: a lookup never answers a record that has been deleted, or reused for another object,
// since it was entered. When a document closes, its entries go, and so does the undo history when
// an action still refers to that document (its records are freed with it).
#include <cstddef>
#include <cstdint>

class qzvObj_C;
class qzvProjDoc_C;

enum class TrackUndoKind_E : std::uint8_t { kWayPoint, kLine, kPlaceMark };

namespace TrackUndoIds {

// Lets the record stand for the recorded id of the document from now on. A null record or document
// enters nothing.
void Enter(TrackUndoKind_E kind, qzvProjDoc_C* doc, std::int32_t recordedId, qzvObj_C* record);
// The live record that stands for the recorded id, or null.
qzvObj_C* Find(TrackUndoKind_E kind, const qzvProjDoc_C* doc, std::int32_t recordedId);
// The number of entries of every kind and document.
std::size_t Count();

}  // namespace TrackUndoIds

// Held by every undo action for the document its snapshots live in: while one is alive, closing
// that document empties the undo history.
class TrackUndoDocUse_C {
 public:
  explicit TrackUndoDocUse_C(qzvProjDoc_C* doc);
  ~TrackUndoDocUse_C();
  TrackUndoDocUse_C(const TrackUndoDocUse_C&) = delete;
  TrackUndoDocUse_C& operator=(const TrackUndoDocUse_C&) = delete;

 private:
  qzvProjDoc_C* fDoc;
};
