export {
  SnapshotProvider,
  useChange,
  useSelector,
  useSnapshot,
  useSnapshotState,
  useSnapshotStore,
  type AnswerRest,
  type Change,
  type ChangeFailure,
} from "./hooks";
export {
  byList,
  byRecord,
  bySnapshot,
  selectCandidatesById,
  selectDecisionCounts,
  selectIsAdmin,
  selectJobBoardsById,
  selectJobNeedsById,
  selectPendingReviewCount,
  selectPositionsById,
  selectTestsById,
  tally,
  type RecordIndex,
} from "./selectors";
export {
  applyDelta,
  compareIds,
  listChangeOf,
  type ListChange,
} from "./delta";
export {
  createSnapshotStore,
  type LoadOutcome,
  type ServerOnline,
  type SnapshotState,
  type SnapshotStore,
} from "./store";
