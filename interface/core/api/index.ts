// The recruitment server's client: one typed function per endpoint. Screens
// call these and never write a path; every failure is an ApiError.
export {
  ApiError,
  call,
  errorCode,
  errorText,
  fileNameFromContentDisposition,
  holdState,
  request,
  type HeldState,
  type RequestOptions,
} from "./client";
export {
  downloadAuditExport,
  downloadAdminDocument,
  downloadBackup,
  downloadCompleteBackup,
  loadAuditPage,
  loadDatacenterStatus,
  restoreBackup,
  restoreCompleteBackup,
  updateSettings,
  wipeData,
  type AuditFilters,
  type SettingsPatch,
} from "./admin";
export {
  askAssistant,
  evaluateCandidate,
  listAiModels,
  loadAiQueue,
  retryAiErrors,
  voteResponse,
  type Question,
  type Vote,
} from "./ai";
export {
  createTest,
  deleteTest,
  downloadKpisCsv,
  downloadTestTemplate,
  importTest,
  sendPsychTest,
  submitPsychTest,
  uploadSolvedTest,
  type SolvedTestUpload,
  type TestInput,
} from "./assessments";
export {
  checkHealth,
  listUsers,
  loadCurrentUser,
  logIn,
  logOut,
  registerAccount,
  type HealthCheck,
  type Registration,
} from "./auth";
export {
  createInvitation,
  listInvitations,
  loadRegistrationInfo,
  revokeInvitation,
  updateAccount,
  type AccountChange,
} from "./accounts";
export {
  allowErasedCv,
  applyRetention,
  erasePerson,
  exportPerson,
  listErasedCvs,
  loadRetentionPreview,
} from "./privacy";
export {
  downloadCandidateDocument,
  downloadCandidatesCsv,
  searchCvText,
  CV_TEXT_SEARCH_LIMIT,
  mergePersons,
  reclassifyCandidate,
  recordDecision,
  undoDecision,
  registerCandidate,
  updatePerson,
  type CandidateInput,
  type DecisionInput,
  type UndoInput,
  type PersonPatch,
} from "./candidates";
export {
  checkCvFiles,
  cvConflictOf,
  deleteCv,
  downloadCv,
  moveCv,
  unblockCv,
  uploadCv,
  type CvUpload,
} from "./cvFiles";
export {
  createPosition,
  createRequirement,
  deletePosition,
  reclassifyPosition,
  recordProposal,
  updatePosition,
  updateRequirement,
  type PositionFields,
  type RequirementInput,
} from "./organisation";
export { loadState, type StateLoad, type StateQuery } from "./state";
